// Turns proclist's output, its texts in code page 936 (GBK), into text of a
// chosen character set, one line at a time.
#ifndef PROCLIST_DECODE_H
#define PROCLIST_DECODE_H

#include <iconv.h>
#include <locale.h>
#include <stddef.h>

#include <bitset>
#include <string>

struct decoder {
	iconv_t text;           // the tool's own texts: GBK to UTF-8
	iconv_t names;          // the executable names: their character set to UTF-8
	iconv_t out;            // UTF-8 to the character set written, or -1 where that is UTF-8
	locale_t classes;       // C.UTF-8's, by which a character is printable
	std::string name_label; // "进程名：", as written
	std::string id_label;   // the twenty hyphens and "进程ID：", as written
	// Which of U+0000 to U+FFFF are written as they are, looked up once.
	std::bitset<0x10000> shown_bmp;
};

// Names come in names_charset, text goes out in out_charset (iconv's names
// for them). False when iconv knows one of them not, or the C library has no
// C.UTF-8.
bool open_decoder(decoder *d, const char *names_charset, const char *out_charset);
void close_decoder(decoder *d);

// Appends line (with its end, LF or CR LF, if it has one) to out, decoded: a
// process line by its fixed parts, the name in the names' character set, any
// other line as GBK. A byte that does not decode becomes U+FFFD; a character
// that is not printable (a control character, U+2028, an unassigned one) or
// that turns the direction of text becomes "?", so that no line drives a
// terminal or reads as another; a character that the output cannot hold
// becomes its nearest likeness or "?". The line's end is kept as it came.
void decode_line(const decoder *d, const char *line, size_t len, std::string *out);

#endif
