#include "decode.h"

#include <errno.h>
#include <string.h>
#include <strings.h>
#include <wctype.h>

#include <string_view>

#include "listing.h"

namespace {

const iconv_t no_iconv = (iconv_t)-1;

// The fixed parts of a process line, as the tool writes them.
const std::string_view gbk_name_label = PROCLIST_NAME_LABEL;
const std::string_view gbk_id_label = PROCLIST_ID_LABEL;

const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// Appends in, converted by cd, to out; a byte that starts no character of
// the input's set becomes one U+FFFD, and the conversion goes on after it.
void to_utf8(iconv_t cd, std::string_view in, std::string *out)
{
	char *from = const_cast<char *>(in.data());
	size_t left = in.size();
	char buf[1024];

	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	while (left > 0) {
		char *to = buf;
		size_t room = sizeof buf;
		size_t done = iconv(cd, &from, &left, &to, &room);
		out->append(buf, (size_t)(to - buf));
		if (done == (size_t)-1 && errno != E2BIG) {
			out->append(replacement);
			from++;
			left--;
			iconv(cd, nullptr, nullptr, nullptr, nullptr);
		}
	}
}

// The length of the UTF-8 sequence that starts with lead.
size_t utf8_length(unsigned char lead)
{
	if (lead >= 0xF0)
		return 4;
	if (lead >= 0xE0)
		return 3;
	return lead >= 0xC0 ? 2 : 1;
}

// The code point of the valid UTF-8 sequence of len bytes at s.
wint_t code_point(const char *s, size_t len)
{
	static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
	wint_t c = (unsigned char)s[0] & lead_bits[len];
	for (size_t i = 1; i < len; i++)
		c = c << 6 | ((unsigned char)s[i] & 0x3F);
	return c;
}

// The characters that set or end the direction of text, with which a name can
// be made to read as another.
bool turns_direction(wint_t c)
{
	return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
	       (c >= 0x2066 && c <= 0x2069);
}

// Whether c is written as it is: printable, and not turning the direction of
// text. Printable is as Unicode has it, whatever the output character set: the
// C locale's classes would blank every character beyond ASCII, which the
// conversion to ASCII shows as its likeness instead.
bool shown(locale_t classes, wint_t c)
{
	return iswprint_l(c, classes) && !turns_direction(c);
}

// Writes as one "?" each character of the valid UTF-8 text in *utf8, from at
// on, that is not shown.
void blank_unprintable(const decoder *d, std::string *utf8, size_t at)
{
	char *s = &(*utf8)[0];
	size_t len = utf8->size(), from = at, to = at;

	while (from < len) {
		unsigned char lead = (unsigned char)s[from];
		if (lead >= 0x20 && lead < 0x7F) {
			s[to++] = s[from++];
			continue;
		}
		size_t n = utf8_length(lead);
		n = n < len - from ? n : len - from;
		wint_t c = code_point(s + from, n);
		if (c < d->shown_bmp.size() ? d->shown_bmp[c] : shown(d->classes, c)) {
			if (to != from)
				memmove(s + to, s + from, n);
			to += n;
		} else {
			s[to++] = '?';
		}
		from += n;
	}
	utf8->resize(to);
}

// Appends valid UTF-8 text, converted by cd, to out; a character that the
// output has no likeness for becomes "?".
void from_utf8(iconv_t cd, std::string_view in, std::string *out)
{
	char *from = const_cast<char *>(in.data());
	size_t left = in.size();
	char buf[1024];

	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	while (left > 0) {
		char *to = buf;
		size_t room = sizeof buf;
		size_t done = iconv(cd, &from, &left, &to, &room);
		out->append(buf, (size_t)(to - buf));
		if (done == (size_t)-1 && errno != E2BIG) {
			size_t skip = utf8_length((unsigned char)*from);
			skip = skip < left ? skip : left;
			out->push_back('?');
			from += skip;
			left -= skip;
			iconv(cd, nullptr, nullptr, nullptr, nullptr);
		}
	}
	char *to = buf;
	size_t room = sizeof buf;
	iconv(cd, nullptr, nullptr, &to, &room);
	out->append(buf, (size_t)(to - buf));
}

bool is_id(std::string_view id)
{
	if (!id.empty() && id[0] == '-')
		id.remove_prefix(1);
	return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

// Takes a process line apart by its fixed parts. The id holds no hyphen, so
// the last id label ends the name, whatever the name holds.
bool split_process_line(std::string_view line, std::string_view *name, std::string_view *id)
{
	if (line.substr(0, gbk_name_label.size()) != gbk_name_label)
		return false;
	size_t at = line.rfind(gbk_id_label);
	if (at == std::string_view::npos || at < gbk_name_label.size())
		return false;
	*name = line.substr(gbk_name_label.size(), at - gbk_name_label.size());
	*id = line.substr(at + gbk_id_label.size());
	return is_id(*id);
}

} // namespace

bool open_decoder(decoder *d, const char *names_charset, const char *out_charset)
{
	d->text = iconv_open("UTF-8", "GBK");
	d->names = iconv_open("UTF-8", names_charset);
	bool utf8_out = strcasecmp(out_charset, "UTF-8") == 0;
	d->out = utf8_out ? no_iconv
	                  : iconv_open((std::string(out_charset) + "//TRANSLIT").c_str(), "UTF-8");
	d->classes = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
	if (d->text == no_iconv || d->names == no_iconv || (!utf8_out && d->out == no_iconv) ||
	    d->classes == (locale_t)0) {
		close_decoder(d);
		return false;
	}
	for (wint_t c = 0; c < d->shown_bmp.size(); c++)
		d->shown_bmp[c] = shown(d->classes, c);
	d->name_label.clear();
	d->id_label.clear();
	to_utf8(d->text, gbk_name_label, &d->name_label);
	to_utf8(d->text, gbk_id_label, &d->id_label);
	return true;
}

void close_decoder(decoder *d)
{
	for (iconv_t *cd : {&d->text, &d->names, &d->out}) {
		if (*cd != no_iconv)
			iconv_close(*cd);
		*cd = no_iconv;
	}
	if (d->classes != (locale_t)0)
		freelocale(d->classes);
	d->classes = (locale_t)0;
}

void decode_line(const decoder *d, const char *line, size_t len, std::string *out)
{
	std::string_view text(line, len), name, id;
	std::string_view end;
	if (!text.empty() && text.back() == '\n') {
		size_t end_len = text.size() > 1 && text[text.size() - 2] == '\r' ? 2 : 1;
		end = text.substr(text.size() - end_len);
		text.remove_suffix(end_len);
	}

	std::string utf8;
	if (split_process_line(text, &name, &id)) {
		// The fixed parts are printable: only the name needs looking at.
		utf8 = d->name_label;
		to_utf8(d->names, name, &utf8);
		blank_unprintable(d, &utf8, d->name_label.size());
		utf8 += d->id_label;
		utf8 += id;
	} else {
		to_utf8(d->text, text, &utf8);
		blank_unprintable(d, &utf8, 0);
	}
	utf8 += end;

	if (d->out == no_iconv)
		out->append(utf8);
	else
		from_utf8(d->out, utf8, out);
}
