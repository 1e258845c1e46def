// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
#include "decode.h"

#include <errno.h>
#include <strings.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "listing.h"

namespace {

const iconv_t no_iconv = (iconv_t)-1;

// The fixed parts of a process line, as the tool writes them.
const std::string_view gbk_name_label = PROCLIST_NAME_LABEL;
const std::string_view gbk_id_label = PROCLIST_ID_LABEL;

const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

struct code_range {
	char32_t first, last;
};

// The code points written as "?": every one that is not printable or is
// default-ignorable, made from Unicode's data by tools/make-unshown.
const code_range unshown_ranges[] = {
#include "unshown.inc"
};

// Whether c is written as it is: in none of the ranges.
bool shown(char32_t c)
{
	const code_range *end = std::end(unshown_ranges);
	const code_range *r =
	        std::upper_bound(std::begin(unshown_ranges), end, c,
	                         [](char32_t c, const code_range &r) { return c < r.first; });
	return r == std::begin(unshown_ranges) || c > r[-1].last;
}

// The length of the UTF-8 sequence that starts at s, of at most len bytes,
// with its code point in *c; 0 where no valid one starts there: a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate or a
// code point beyond U+10FFFF. Safe for any bytes.
size_t utf8_char(const char *s, size_t len, char32_t *c)
{
	static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
	unsigned char lead = (unsigned char)s[0];
	size_t n;
	if (lead < 0x80) {
		*c = lead;
		return 1;
	} else if (lead < 0xC2) {
		return 0;
	} else if (lead < 0xE0) {
		n = 2;
		*c = lead & 0x1F;
	} else if (lead < 0xF0) {
		n = 3;
		*c = lead & 0x0F;
	} else if (lead < 0xF5) {
		n = 4;
		*c = lead & 0x07;
	} else {
		return 0;
	}
	if (len < n)
		return 0;
	for (size_t i = 1; i < n; i++) {
		unsigned char next = (unsigned char)s[i];
		if ((next & 0xC0) != 0x80)
			return 0;
		*c = *c << 6 | (next & 0x3F);
	}
	if (*c < least[n] || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF))
		return 0;
	return n;
}

// Appends the bytes at s, read as UTF-8, to out: each byte that starts no
// valid sequence as one U+FFFD, each character that is not shown as one "?".
void append_shown(const char *s, size_t len, std::string *out)
{
	size_t at = 0;
	while (at < len) {
		size_t run = at;
		while (run < len && (unsigned char)s[run] >= 0x20 && (unsigned char)s[run] < 0x7F)
			run++;
		out->append(s + at, run - at);
		if (run == len)
			break;
		at = run;
		char32_t c;
		size_t n = utf8_char(s + at, len - at, &c);
		if (n == 0) {
			out->append(replacement);
			n = 1;
		} else if (shown(c)) {
			out->append(s + at, n);
		} else {
			out->push_back('?');
		}
		at += n;
	}
}

// Writes into buf what cd still holds back, and returns its length; cd is
// then in its initial state. A character set that composes letters (CP1255,
// CP1258, TCVN) holds each letter back until it sees whether a combining mark
// follows, so a text that ends, or a byte that decodes not, must first take
// out what is held, or the letter before it is lost.
size_t take_held(iconv_t cd, char *buf, size_t size)
{
	char *to = buf;
	size_t room = size;
	iconv(cd, nullptr, nullptr, &to, &room);
	return (size_t)(to - buf);
}

// Appends in, converted to UTF-8 by cd (read as UTF-8 where cd is none), to
// out as append_shown does: a byte that starts no character of the input's
// set becomes one U+FFFD, and the conversion goes on after it.
void append_shown(iconv_t cd, std::string_view in, std::string *out)
{
	if (cd == no_iconv) {
		append_shown(in.data(), in.size(), out);
		return;
	}
	char *from = const_cast<char *>(in.data());
	size_t left = in.size();
	char buf[1024];

	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	while (left > 0) {
		char *to = buf;
		size_t room = sizeof buf;
		size_t done = iconv(cd, &from, &left, &to, &room);
		int why = errno; // before appending, which may set it
		// iconv writes whole characters only: none is cut between two.
		append_shown(buf, (size_t)(to - buf), out);
		if (done == (size_t)-1 && why != E2BIG) {
			append_shown(buf, take_held(cd, buf, sizeof buf), out);
			out->append(replacement);
			from++;
			left--;
		}
	}
	append_shown(buf, take_held(cd, buf, sizeof buf), out);
}

// Appends UTF-8 text, converted by cd, to out; a character that the output
// cannot hold becomes "?". (Text of another set goes through too, as
// keeps_ascii's: what does not convert then skips one byte or more.) Returns
// how many characters did not convert exactly: those written as "?", and
// those that iconv counts as converted irreversibly.
size_t convert(iconv_t cd, std::string_view in, std::string *out)
{
	char *from = const_cast<char *>(in.data());
	size_t left = in.size(), inexact = 0;
	char buf[1024];

	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	while (left > 0) {
		char *to = buf;
		size_t room = sizeof buf;
		size_t done = iconv(cd, &from, &left, &to, &room);
		int why = errno; // before appending, which may set it
		out->append(buf, (size_t)(to - buf));
		if (done != (size_t)-1) {
			inexact += done; // iconv's count of what it changed
		} else if (why != E2BIG) {
			char32_t c;
			size_t skip = std::max<size_t>(utf8_char(from, left, &c), 1);
			out->append(buf, take_held(cd, buf, sizeof buf));
			out->push_back('?');
			inexact++;
			from += skip;
			left -= skip;
		}
	}
	out->append(buf, take_held(cd, buf, sizeof buf));
	return inexact;
}

// Whether out holds, from at on, a byte that a terminal of eight bits takes
// as a control: C0, DEL or C1.
bool holds_control_byte(const std::string &out, size_t at)
{
	return std::any_of(out.begin() + (ptrdiff_t)at, out.end(), [](char b) {
		return (unsigned char)b < 0x20 ||
		       ((unsigned char)b >= 0x7F && (unsigned char)b < 0xA0);
	});
}

// Appends UTF-8 text whose characters are all shown to out, in the output's
// character set, which is not UTF-8. Two kinds of character become "?", and
// where the text may hold one it goes again a character at a time: one that
// the output writes with a control byte, which can only be one of a byte per
// character, and one that does not convert exactly, whatever iconv made of
// it.
void write_out(const decoder *d, std::string_view utf8, std::string *out)
{
	size_t at = out->size();
	bool inexact = convert(d->out, utf8, out) > 0;
	if (!inexact && !(d->byte_per_char && holds_control_byte(*out, at)))
		return;
	out->resize(at);
	while (!utf8.empty()) {
		if ((unsigned char)utf8[0] < 0x80) {
			out->push_back(utf8[0]); // printable, as the output keeps it
			utf8.remove_prefix(1);
			continue;
		}
		char32_t c;
		size_t n = std::max<size_t>(utf8_char(utf8.data(), utf8.size(), &c), 1);
		size_t start = out->size();
		if (convert(d->out, utf8.substr(0, n), out) > 0 ||
		    (d->byte_per_char && holds_control_byte(*out, start))) {
			out->resize(start);
			out->push_back('?');
		}
		utf8.remove_prefix(n);
	}
}

// Whether charset writes every character as one byte: no byte of it alone
// starts a longer one. Where iconv cannot tell, it is taken to.
bool one_byte_each(const char *charset)
{
	iconv_t cd = iconv_open("UTF-8", charset);
	if (cd == no_iconv)
		return true;
	bool one = true;
	for (int b = 0x80; b <= 0xFF && one; b++) {
		char byte = (char)b, buf[16];
		char *from = &byte, *to = buf;
		size_t left = 1, room = sizeof buf;
		iconv(cd, nullptr, nullptr, nullptr, nullptr);
		one = iconv(cd, &from, &left, &to, &room) != (size_t)-1 || errno != EINVAL;
	}
	iconv_close(cd);
	return one;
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

bool is_utf8(const char *charset)
{
	return strcasecmp(charset, "UTF-8") == 0 || strcasecmp(charset, "UTF8") == 0;
}

// Printable ASCII, which every character set that open_decoder takes for the
// output writes as itself: ids, line ends and most names.
const std::string_view printable_ascii =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

bool is_printable_ascii(std::string_view text)
{
	return std::all_of(text.begin(), text.end(), [](char b) { return b >= 0x20 && b < 0x7F; });
}

// Whether cd converts printable ASCII to itself.
bool keeps_ascii(iconv_t cd)
{
	std::string out;
	convert(cd, printable_ascii, &out);
	return out == printable_ascii;
}

// Appends text, read by from, to out in the output's character set, each
// character that is not shown as "?". Printable ASCII goes as it is where
// from reads it as itself (ascii_as_is).
void decode_text(decoder *d, iconv_t from, bool ascii_as_is, std::string_view text,
                 std::string *out)
{
	if (ascii_as_is && is_printable_ascii(text)) {
		out->append(text);
	} else if (d->out == no_iconv) {
		append_shown(from, text, out);
	} else {
		d->utf8.clear();
		append_shown(from, text, &d->utf8);
		write_out(d, d->utf8, out);
	}
}

std::string written(decoder *d, std::string_view gbk)
{
	std::string out;
	decode_text(d, d->text, true, gbk, &out);
	return out;
}

} // namespace

const char *open_decoder(decoder *d, const char *names_charset, const char *out_charset)
{
	d->text = iconv_open("UTF-8", "GBK");
	d->names = is_utf8(names_charset) ? no_iconv : iconv_open("UTF-8", names_charset);
	// Without //TRANSLIT: a character that the output has no room for is
	// "?", never a likeness, which would let U+FF53 or U+017F read as "s".
	d->out = is_utf8(out_charset) ? no_iconv : iconv_open(out_charset, "UTF-8");
	d->byte_per_char = d->out != no_iconv && one_byte_each(out_charset);
	const char *unknown = nullptr;
	if (d->text == no_iconv)
		unknown = "GBK";
	else if (!is_utf8(names_charset) && d->names == no_iconv)
		unknown = names_charset;
	else if (!is_utf8(out_charset) && (d->out == no_iconv || !keeps_ascii(d->out)))
		unknown = out_charset;
	if (unknown) {
		close_decoder(d);
		return unknown;
	}
	d->names_ascii_as_is = d->names == no_iconv || keeps_ascii(d->names);
	d->name_label = written(d, gbk_name_label);
	d->id_label = written(d, gbk_id_label);
	return nullptr;
}

void close_decoder(decoder *d)
{
	for (iconv_t *cd : {&d->text, &d->names, &d->out}) {
		if (*cd != no_iconv)
			iconv_close(*cd);
		*cd = no_iconv;
	}
}

void decode_line(decoder *d, const char *line, size_t len, std::string *out)
{
	std::string_view text(line, len), name, id;
	std::string_view end;
	if (!text.empty() && text.back() == '\n') {
		size_t end_len = text.size() > 1 && text[text.size() - 2] == '\r' ? 2 : 1;
		end = text.substr(text.size() - end_len);
		text.remove_suffix(end_len);
	}

	if (split_process_line(text, &name, &id)) {
		// The fixed parts are written as open_decoder made them: only the
		// name needs looking at.
		out->append(d->name_label);
		decode_text(d, d->names, d->names_ascii_as_is, name, out);
		out->append(d->id_label);
		out->append(id);
	} else {
		decode_text(d, d->text, true, text, out);
	}
	out->append(end);
}

void decode_name(decoder *d, std::string_view name, std::string *out)
{
	decode_text(d, d->names, d->names_ascii_as_is, name, out);
}
