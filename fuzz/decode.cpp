// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// proclist-decode's lines on any bytes, held against a model of their own.
// The input's first byte chooses the names' character set and the output's
// from a few; the rest is a listing, decoded line by line as the decoder's
// main does. Each decoded line must be well formed in the output's set, end
// as its input did and hold no control, no character that turns the
// direction of text, no default-ignorable one and no noncharacter. A process
// line must decode to its name and its id, byte for byte, where the name is
// valid in its set or its set has one byte per character (each byte that is
// none of its characters then U+FFFD): each character of the name shown
// where Unicode has assigned it and it is none of the model's list of what
// is never shown, else "?". The model shares no code with the decoder: its
// own UTF-8 reader, after Unicode's table of well-formed sequences, its own
// list of what is never shown, Unicode's assignments from another source
// than the decoder's table (assigned.inc, made from Python's data by
// make-assigned) and its own forms of each output set.
//
// The first byte b: below 216, the names are of the set b % 6 and the output
// of the set b / 6 % 6; from 216 on, the names are UTF-7, which reads
// printable ASCII as something else ("+AOk-" is "é"), and the output is of
// the set (b - 216) % 6.

#include <iconv.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "decode.h"
#include "listing.h"

namespace {

const iconv_t no_iconv = (iconv_t)-1;

// The character sets that the input chooses from, as names and, all but
// UTF-7, as output. CP1255 composes letters: it holds each back until it
// sees whether a mark follows.
enum charset { utf8, ascii, cp1252, cp1251, gbk, cp1255, utf7, charsets };
const int outputs = utf7;
const char *const charset_names[charsets] = {"UTF-8", "ANSI_X3.4-1968", "CP1252", "CP1251",
                                             "GBK",   "CP1255",         "UTF-7"};

struct code_range {
	char32_t first, last;
};

bool in(const code_range *ranges, size_t n, char32_t c)
{
	for (size_t i = 0; i < n; i++) {
		if (c >= ranges[i].first && c <= ranges[i].last)
			return true;
	}
	return false;
}

// What no decoded line may hold: C0, DEL and C1 controls, the line and
// paragraph separators, and Unicode 14's Default_Ignorable_Code_Point, which
// holds every character that turns the direction of text (U+061C, U+200E,
// U+200F, U+202A-202E, U+2066-2069).
const code_range forbidden[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
        {0x061C, 0x061C}, {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
        {0x200B, 0x200F}, {0x2028, 0x2029},   {0x202A, 0x202E},   {0x2060, 0x206F},
        {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
        {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool is_forbidden(char32_t c)
{
	bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
	return noncharacter || in(forbidden, sizeof forbidden / sizeof *forbidden, c);
}

// The code points that Unicode has assigned, in order.
const code_range assigned[] = {
#include "assigned.inc"
};

// Whether c is shown: assigned, and none of the forbidden.
bool is_shown(char32_t c)
{
	size_t lo = 0, hi = sizeof assigned / sizeof *assigned;
	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		if (c < assigned[mid].first)
			hi = mid;
		else if (c > assigned[mid].last)
			lo = mid + 1;
		else
			return !is_forbidden(c);
	}
	return false;
}

// Unicode's table of the well-formed UTF-8 byte sequences: for each, the
// range of each byte.
struct utf8_form {
	size_t len;
	unsigned char lo[4], hi[4];
};
const utf8_form utf8_forms[] = {
        {1, {0x00}, {0x7F}},
        {2, {0xC2, 0x80}, {0xDF, 0xBF}},
        {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
        {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
        {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
        {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
        {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
        {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
        {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// The length of the well-formed sequence at the start of s, and its code
// point in *c; 0 where none starts there.
size_t utf8_next(std::string_view s, char32_t *c)
{
	for (const utf8_form &f : utf8_forms) {
		if (s.size() < f.len)
			continue;
		size_t i = 0;
		while (i < f.len && (unsigned char)s[i] >= f.lo[i] &&
		       (unsigned char)s[i] <= f.hi[i])
			i++;
		if (i < f.len)
			continue;
		static const unsigned char lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
		*c = (unsigned char)s[0] & lead_mask[f.len];
		for (i = 1; i < f.len; i++)
			*c = *c << 6 | ((unsigned char)s[i] & 0x3F);
		return f.len;
	}
	return 0;
}

[[noreturn]] void fail(const char *what, std::string_view line, std::string_view out)
{
	fprintf(stderr, "decode: %s\n  line:", what);
	for (unsigned char b : line)
		fprintf(stderr, " %02X", b);
	fprintf(stderr, "\n  out: ");
	for (unsigned char b : out)
		fprintf(stderr, " %02X", b);
	fprintf(stderr, "\n");
	abort();
}

// Converts all of in by cd, with what cd holds back at the end; false where
// any of it does not convert, or converts as something else.
bool convert_exactly(iconv_t cd, std::string_view in, std::string *out)
{
	char *from = const_cast<char *>(in.data());
	size_t left = in.size();
	out->clear();
	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	while (left > 0) {
		char buf[256], *to = buf;
		size_t room = sizeof buf;
		size_t done = iconv(cd, &from, &left, &to, &room);
		out->append(buf, (size_t)(to - buf));
		if (done == (size_t)-1 ? to == buf : done > 0)
			return false; // nothing converted, or something changed
	}
	char buf[256], *to = buf;
	size_t room = sizeof buf;
	if (iconv(cd, nullptr, nullptr, &to, &room) == (size_t)-1)
		return false;
	out->append(buf, (size_t)(to - buf));
	return true;
}

struct state {
	decoder decoders[charsets][outputs]; // by names, then output
	iconv_t to_utf8[charsets];           // each set's own, to read the output back
	iconv_t from_utf8[charsets];         // UTF-8 to each set, without likenesses
	// For each set, whether a byte alone is one of its characters: what
	// name_in_utf8 reads a set of one byte per character by.
	bool has_byte[charsets][256];
};
state *the_state;

// Opens every decoder and converter once, on the first input: a target that
// replays its corpus without libFuzzer needs no call of its own.
void open_state()
{
	the_state = new state;
	for (int n = 0; n < charsets; n++) {
		for (int o = 0; o < outputs; o++) {
			if (open_decoder(&the_state->decoders[n][o], charset_names[n],
			                 charset_names[o]))
				abort();
		}
		the_state->to_utf8[n] = iconv_open("UTF-8", charset_names[n]);
		the_state->from_utf8[n] = iconv_open(charset_names[n], "UTF-8");
		if (the_state->to_utf8[n] == no_iconv || the_state->from_utf8[n] == no_iconv)
			abort();
		for (int b = 0; b < 256; b++) {
			char byte = (char)b;
			std::string ignored;
			the_state->has_byte[n][b] = convert_exactly(
			        the_state->to_utf8[n], std::string_view(&byte, 1), &ignored);
		}
	}
}

// The labels as each output writes them: in the sets that have no Chinese,
// each character that is not ASCII as "?", the colons too.
struct labels {
	std::string_view name, id;
};
labels labels_in(charset out)
{
	switch (out) {
	case utf8:
		return {"\xE8\xBF\x9B\xE7\xA8\x8B\xE5\x90\x8D\xEF\xBC\x9A",
		        "--------------------\xE8\xBF\x9B\xE7\xA8\x8B"
		        "ID\xEF\xBC\x9A"};
	case gbk:
		return {PROCLIST_NAME_LABEL, PROCLIST_ID_LABEL};
	default:
		return {"????", "--------------------??ID?"};
	}
}

bool is_control_byte(unsigned char b)
{
	return b < 0x20 || (b >= 0x7F && b <= 0x9F);
}

// Whether out is well formed in its set, bytes alone.
bool well_formed(charset set, std::string_view out)
{
	for (size_t i = 0; i < out.size(); i++) {
		unsigned char b = (unsigned char)out[i];
		switch (set) {
		case utf8: {
			char32_t c;
			size_t n = utf8_next(out.substr(i), &c);
			if (n == 0)
				return false;
			i += n - 1;
			break;
		}
		case ascii:
			if (b >= 0x80)
				return false;
			break;
		case cp1252:
		case cp1251:
		case cp1255:
			// One byte each, and none of C1's range in use.
			if (b >= 0x80 && b <= 0x9F)
				return false;
			break;
		case gbk:
			// One byte up to 0x80 (the euro sign), or a lead byte 0x81-0xFE
			// and a trail byte 0x40-0x7E or 0x80-0xFE.
			if (b >= 0x81 && b <= 0xFE) {
				if (i + 1 == out.size())
					return false;
				unsigned char t = (unsigned char)out[++i];
				if (t < 0x40 || t == 0x7F || t == 0xFF)
					return false;
			} else if (b == 0xFF) {
				return false;
			}
			break;
		case utf7:
		case charsets:
			break;
		}
	}
	return true;
}

// The decoded text of one line, without its end: well formed, and nothing
// in it that is forbidden.
void check_text(charset out, std::string_view line, std::string_view text)
{
	if (!well_formed(out, text))
		fail("not well formed in the output's set", line, text);
	std::string utf8_text;
	if (out == utf8)
		utf8_text = text;
	else if (!convert_exactly(the_state->to_utf8[out], text, &utf8_text))
		fail("not all of the output's set", line, text);
	std::string_view rest = utf8_text;
	while (!rest.empty()) {
		char32_t c;
		size_t n = utf8_next(rest, &c);
		if (n == 0)
			fail("the output read back is not UTF-8", line, text);
		if (is_forbidden(c))
			fail("a forbidden character", line, text);
		rest.remove_prefix(n);
	}
}

// The tool's own form of an id: 0, or a decimal number with its sign.
bool is_tools_id(std::string_view id)
{
	size_t sign = !id.empty() && id[0] == '-' ? 1 : 0;
	if (id.size() == sign || id.size() > sign + 10 || (id[sign] == '0' && id.size() > 1))
		return false;
	return id.find_first_not_of("0123456789", sign) == std::string_view::npos;
}

// The name of the process line that the tool made, if text is one.
bool tools_line(std::string_view text, std::string_view *name, std::string_view *id)
{
	std::string_view name_label = PROCLIST_NAME_LABEL, id_label = PROCLIST_ID_LABEL;
	size_t at = text.rfind(id_label);
	if (text.substr(0, name_label.size()) != name_label || at == std::string_view::npos ||
	    at < name_label.size())
		return false;
	*name = text.substr(name_label.size(), at - name_label.size());
	*id = text.substr(at + id_label.size());
	return is_tools_id(*id);
}

// The name in UTF-8 as the model reads it. In a set of one byte per
// character, each byte that is none of its characters is one U+FFFD, and each
// run of bytes between such is converted whole, with what the set holds back
// at its end: so no letter before a byte that decodes not is lost. In UTF-8
// GBK and UTF-7, only a name valid in its set: false for any other. UTF-8
// as it is, each byte that starts no well-formed sequence read later.
bool name_in_utf8(charset names, std::string_view name, std::string *utf8_name)
{
	if (names == utf8) {
		*utf8_name = name;
		return true;
	} else if (names == gbk || names == utf7) {
		return convert_exactly(the_state->to_utf8[names], name, utf8_name);
	}
	utf8_name->clear();
	std::string run;
	while (!name.empty()) {
		size_t n = 0;
		while (n < name.size() && the_state->has_byte[names][(unsigned char)name[n]])
			n++;
		if (!convert_exactly(the_state->to_utf8[names], name.substr(0, n), &run))
			return false;
		*utf8_name += run;
		if (n < name.size()) {
			*utf8_name += "\xEF\xBF\xBD"; // U+FFFD
			n++;
		}
		name.remove_prefix(n);
	}
	return true;
}

// A name, as name_in_utf8 reads it, written in the output's set: each byte
// that starts no well-formed sequence as U+FFFD, each character that is not
// shown as "?", and each other as it is, but as "?" where the set cannot
// hold it exactly, or where a terminal of a set of one byte each would take
// one of its bytes as a control. False where the model cannot tell.
bool expected_name(charset names, charset out, std::string_view name, std::string *expected)
{
	std::string utf8_name;
	if (!name_in_utf8(names, name, &utf8_name))
		return false;
	expected->clear();
	std::string_view rest = utf8_name;
	while (!rest.empty()) {
		char32_t c;
		size_t n = utf8_next(rest, &c);
		std::string_view as_is = rest.substr(0, n);
		if (n == 0) {
			as_is = "\xEF\xBF\xBD"; // U+FFFD
			n = 1;
		} else if (!is_shown(c)) {
			as_is = "?";
		}
		std::string bytes(as_is);
		if (out != utf8 && !convert_exactly(the_state->from_utf8[out], as_is, &bytes))
			bytes = "?";
		bool one_byte_each =
		        out == ascii || out == cp1252 || out == cp1251 || out == cp1255;
		bool control = false;
		for (unsigned char b : bytes)
			control = control || is_control_byte(b);
		*expected += one_byte_each && control ? "?" : bytes;
		rest.remove_prefix(n);
	}
	return true;
}

void check_line(charset names, charset out, std::string_view line, std::string_view decoded)
{
	std::string_view end, text = line;
	if (!text.empty() && text.back() == '\n') {
		end = text.size() > 1 && text[text.size() - 2] == '\r' ? "\r\n" : "\n";
		text.remove_suffix(end.size());
	}
	if (decoded.size() < end.size() || decoded.substr(decoded.size() - end.size()) != end)
		fail("the line's end not kept", line, decoded);
	std::string_view decoded_text = decoded.substr(0, decoded.size() - end.size());
	check_text(out, line, decoded_text);

	std::string_view name, id;
	if (!tools_line(text, &name, &id))
		return;
	labels l = labels_in(out);
	std::string tail = std::string(l.id) + std::string(id);
	if (decoded_text.substr(0, l.name.size()) != l.name || decoded_text.size() < tail.size() ||
	    decoded_text.substr(decoded_text.size() - tail.size()) != tail)
		fail("a process line without its labels and id", line, decoded);
	std::string_view decoded_name = decoded_text.substr(
	        l.name.size(), decoded_text.size() - l.name.size() - tail.size());
	std::string expected;
	if (expected_name(names, out, name, &expected) && decoded_name != expected)
		fail("a name not decoded as the model has it", line, decoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!the_state)
		open_state();
	if (size == 0)
		return 0;
	charset names = data[0] < 216 ? (charset)(data[0] % outputs) : utf7;
	charset out =
	        (charset)(data[0] < 216 ? data[0] / outputs % outputs : (data[0] - 216) % outputs);
	decoder *d = &the_state->decoders[names][out];
	std::string_view listing((const char *)data + 1, size - 1);
	std::string decoded;
	while (!listing.empty()) {
		size_t end = listing.find('\n');
		end = end == std::string_view::npos ? listing.size() : end + 1;
		std::string_view line = listing.substr(0, end);
		decoded.clear();
		decode_line(d, line.data(), line.size(), &decoded);
		check_line(names, out, line, decoded);
		listing.remove_prefix(end);
	}
	return 0;
}
