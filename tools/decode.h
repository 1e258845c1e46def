// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Turns proclist's output, its texts in code page 936 (GBK), into text of a
// chosen character set, one line at a time.
#ifndef PROCLIST_DECODE_H
#define PROCLIST_DECODE_H

#include <iconv.h>
#include <stddef.h>

#include <string>
#include <string_view>

struct decoder {
	iconv_t text;  // the tool's own texts: GBK to UTF-8
	iconv_t names; // the names: their character set to UTF-8, or -1 where that is UTF-8
	iconv_t out;   // UTF-8 to the character set written, or -1 where that is UTF-8
	// Whether the output writes every character as one byte (ASCII, CP1252,
	// ISO-8859-1), so that a terminal of that set takes each byte 0x80 to
	// 0x9F as a C1 control, whatever character it stands for there.
	bool byte_per_char;
	// Whether the names' character set reads printable ASCII as itself, as
	// all but a few do (UTF-7, UTF-16).
	bool names_ascii_as_is;
	std::string name_label; // "进程名：", as written
	std::string id_label;   // the twenty hyphens and "进程ID：", as written
	std::string utf8;       // a line on its way to the output
};

// Names come in names_charset, text goes out in out_charset (iconv's names
// for them). Returns null, or the character set that iconv knows not (GBK,
// names_charset or out_charset), and then leaves nothing to close. An
// out_charset that does not write ASCII as ASCII, as every locale's does,
// counts as unknown.
const char *open_decoder(decoder *d, const char *names_charset, const char *out_charset);
void close_decoder(decoder *d);

// Appends line (with its end, LF or CR LF, if it has one) to out, decoded: a
// process line by its fixed parts, the name in the names' character set, any
// other line as GBK. Any bytes may come: one that does not decode becomes
// U+FFFD. A character that is not printable (a control character, U+2028, an
// unassigned one) or is default-ignorable (U+200B, U+FEFF, a tag character,
// every one that turns the direction of text) becomes "?", so that no line
// drives a terminal or reads as another; so does one that the output writes
// with a byte that a terminal of its character set takes as a control (CP1252
// writes U+203A as 0x9B, CSI). A character that the output cannot hold
// becomes "?" too, never a likeness, with which one name could read as
// another (U+FF53 as "s"). The line's end is kept as it came.
void decode_line(decoder *d, const char *line, size_t len, std::string *out);

// Appends text of the names' character set to out as decode_line writes a
// name: for a file name in a message, which may come with a listing.
void decode_name(decoder *d, std::string_view name, std::string *out);

#endif
