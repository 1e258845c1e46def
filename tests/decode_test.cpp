// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// proclist-decode's lines: the tool's GBK bytes in, text of the locale's
// character set out, with nothing dropped, nothing cut and nothing that drives
// a terminal.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "support/bytes.h"

namespace {

// The fixed parts of a process line in UTF-8: "进程名：" and "进程ID：".
const std::string utf8_name_label = "\xE8\xBF\x9B\xE7\xA8\x8B\xE5\x90\x8D\xEF\xBC\x9A";
// The first six bytes are those that also open utf8_name_label, and the last three are the same
// fullwidth colon; only the middle tells the labels apart. The two ASCII letters have the same
// bytes in GBK and in UTF-8, which is why they survive when this label's GBK form is wrongly read
// as UTF-8 in a case below.
const std::string utf8_id_label = "\xE8\xBF\x9B\xE7\xA8\x8B"
                                  "ID"
                                  "\xEF\xBC\x9A";
// U+FFFD in UTF-8, expected once for each input byte that does not decode, not once for each
// broken sequence. A "?" in an expected text means something else: the character did decode, but
// may not be written or has no place in the output set.
const std::string fffd = "\xEF\xBF\xBD";

// The expected counterpart of process_line for output in UTF-8. The name and id go in as they
// stand, so a caller passes the name already in UTF-8, with any U+FFFD or "?" in place. Cases that
// write another character set build their expectation with process_line or decoded_without_chinese
// instead.
std::string utf8_line(const std::string &name, const std::string &id, const std::string &eol)
{
	// The hyphens are ASCII, the same in GBK and UTF-8, so only the two labels need a form of
	// their own here.
	return utf8_name_label + name + hyphens + utf8_id_label + id + eol;
}

// One line to decode, independent of the other rows. The rows are filled by position and the first
// three fields have one type, so names and out exchanged would still compile and test the opposite
// conversion.
struct decode_case {
	const char *what;
	// Applies to the name alone: the labels around it are GBK whatever stands here.
	const char *names; // the names' character set
	const char *out;   // the character set written
	std::string in;
	// The exact bytes wanted, in the character set of out and so not always UTF-8.
	std::string expected;
};

// Runs each row through a decoder of its own, so that nothing held back or shifted by one line can
// reach the next. A wrong text is recorded and the loop goes on; a character set that does not
// open ends the whole table, as ASSERT_EQ returns from this function.
void expect_decoded(const std::vector<decode_case> &cases)
{
	for (const decode_case &c : cases) {
		SCOPED_TRACE(c.what);
		decoder d;
		// A null result means success; otherwise it is the name of the refused set. The check has
		// to be fatal, since decode_line below needs an open decoder.
		ASSERT_EQ(nullptr, open_decoder(&d, c.names, c.out));
		// Must start empty: decode_line adds to the string it is given, which is how decoded() in
		// the filter's test gathers many lines in one.
		std::string out;
		// The length goes with the data, so a line needs neither a line end nor a terminating
		// zero.
		decode_line(&d, c.in.data(), c.in.size(), &out);
		close_decoder(&d);
		EXPECT_TRUE(same_bytes(c.expected, out));
	}
}

// A line with the fixed parts of a process line has its name read in the names' set; another line
// is GBK throughout. The last id label divides the line: with the name "x", hyphens, the id label
// and "9", then the id 10, the first label stays in the name. "1x" and a bad byte are no id, so
// that line counts as another line. A CR is kept only as part of the line end: in "\x07\rx\r\n"
// the first one becomes "?".
TEST(Decode, EachLineByItsFixedParts)
{
	// The same two characters in both encodings, so that a case can give one form and expect the
	// other: four bytes of CP936 become six of UTF-8.
	const std::string gbk_test = "\xB2\xE2\xCA\xD4";          // "测试" in GBK
	const std::string utf8_test = "\xE6\xB5\x8B\xE8\xAF\x95"; // "测试" in UTF-8
	// Its first byte alone, C3, is a lead byte without its continuation. In the case with FF 80 C3
	// before "b", that makes three U+FFFD, and the "b" is not swallowed.
	const std::string utf8_e = "\xC3\xA9";                    // "é" in UTF-8
	// The GBK id label's bytes read as UTF-8: all but "ID" decode not.
	const std::string gbk_id_label_as_utf8 = fffd + fffd + fffd + fffd + "ID" + fffd + fffd;
	// The U+FFFD are counted by bytes. E6 B5, the start of a three-byte character, gives two; ED
	// A0 80, a surrogate, gives three; F4 90 80 80, which would be 0x110000, gives four. A "?" is
	// counted by characters: C3 A9 written to ASCII is one. In the UTF-7 row, AOk is base64 for
	// the 16 bits 00E9, so the name is four characters long.
	const std::vector<decode_case> cases = {
	        {"an ASCII name", "UTF-8", "UTF-8", process_line("init", "1", "\n"),
	         utf8_line("init", "1", "\n")},
	        {"a line ending in CR LF, as from Wine", "UTF-8", "UTF-8",
	         process_line("caf" + utf8_e, "32", "\r\n"),
	         utf8_line("caf" + utf8_e, "32", "\r\n")},
	        {"a UTF-8 name as the locale spells it", "UTF-8", "UTF-8",
	         process_line(utf8_test + utf8_e, "4242", "\n"),
	         utf8_line(utf8_test + utf8_e, "4242", "\n")},
	        {"each byte that decodes not is one U+FFFD", "UTF-8", "UTF-8",
	         process_line("a\xFF\x80" + utf8_e.substr(0, 1) + "b", "7", "\n"),
	         utf8_line("a" + fffd + fffd + fffd + "b", "7", "\n")},
	        {"a stray continuation byte, even 0xA0, cut and overlong forms, a surrogate",
	         "UTF-8", "UTF-8",
	         process_line("\xA0|\xE6\xB5|\xC0\xAF|\xED\xA0\x80|\xE6", "7", "\n"),
	         utf8_line(fffd + "|" + fffd + fffd + "|" + fffd + fffd + "|" + fffd + fffd + fffd +
	                           "|" + fffd,
	                   "7", "\n")},
	        {"the last surrogate, U+DFFF, and the one before it", "UTF-8", "UTF-8",
	         process_line("\xED\xBF\xBF|\xED\xBF\xBE", "7", "\n"),
	         utf8_line(fffd + fffd + fffd + "|" + fffd + fffd + fffd, "7", "\n")},
	        {"beyond U+10FFFF, and five bytes long", "UTF-8", "UTF-8",
	         process_line("\xF4\x90\x80\x80|\xF8\x88\x80\x80\x80", "7", "\n"),
	         utf8_line(fffd + fffd + fffd + fffd + "|" + fffd + fffd + fffd + fffd + fffd, "7",
	                   "\n")},
	        {"an empty name and a negative id", "UTF-8", "UTF-8", process_line("", "-2", "\n"),
	         utf8_line("", "-2", "\n")},
	        {"names of a Chinese Windows", "CP936", "UTF-8",
	         process_line(gbk_test, "8", "\r\n"), utf8_line(utf8_test, "8", "\r\n")},
	        {"a name that holds the id label", "CP936", "UTF-8",
	         process_line("x" + hyphens + id_label + "9", "10", "\n"),
	         utf8_line("x" + hyphens + utf8_id_label + "9", "10", "\n")},
	        {"a UTF-8 name that holds the id label, still decoded as UTF-8", "UTF-8", "UTF-8",
	         process_line(utf8_test + hyphens + id_label + "9", "10", "\n"),
	         utf8_line(utf8_test + hyphens + gbk_id_label_as_utf8 + "9", "10", "\n")},
	        {"the failure message", "UTF-8", "UTF-8", snapshot_failed,
	         "\xE5\x88\x9B\xE5\xBB\xBA\xE8\xBF\x9B\xE8\xA1\x8C"
	         "\xE5\xBF\xAB\xE7\x85\xA7\xE5\xA4\xB1\xE8\xB4\xA5\n"},
	        {"another line is GBK, a bad byte kept", "UTF-8", "UTF-8",
	         name_label + "a" + hyphens + id_label + "1x\x81\n",
	         utf8_name_label + "a" + hyphens + utf8_id_label + "1x" + fffd + "\n"},
	        {"a last line without its end", "UTF-8", "UTF-8", process_line("tail", "3", ""),
	         utf8_line("tail", "3", "")},
	        {"a GBK locale gets the tool's bytes back", "GBK", "GBK",
	         process_line(gbk_test, "11", "\n"), process_line(gbk_test, "11", "\n")},
	        {"ASCII gets no likenesses", "UTF-8", "ANSI_X3.4-1968",
	         process_line("caf" + utf8_e, "12", "\n"), decoded_without_chinese("caf?", "12")},
	        // What would drive a terminal or turn a name around: one "?" each.
	        {"an ESC sequence and BEL", "UTF-8", "UTF-8",
	         process_line("esc\x1B[2Jbel\x07", "13", "\r\n"),
	         utf8_line("esc?[2Jbel?", "13", "\r\n")},
	        {"a C1 control, U+009B", "UTF-8", "UTF-8", process_line("a\xC2\x9BK", "14", "\n"),
	         utf8_line("a?K", "14", "\n")},
	        {"the direction turned, U+202E and U+2066", "UTF-8", "UTF-8",
	         process_line("exe.\xE2\x80\xAEtxt\xE2\x81\xA6", "15", "\n"),
	         utf8_line("exe.?txt?", "15", "\n")},
	        {"the other controls of text's direction", "UTF-8", "UTF-8",
	         process_line("\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA9", "16",
	                      "\n"),
	         utf8_line("?????", "16", "\n")},
	        {"anything else unprintable: TAB, DEL, U+0080, U+009F, U+2028, unassigned U+0378",
	         "UTF-8", "UTF-8",
	         process_line("\t\x7F\xC2\x80\xC2\x9F\xE2\x80\xA8\xCD\xB8", "17", "\n"),
	         utf8_line("??????", "17", "\n")},
	        {"printable neighbours pass: U+00A0, U+202F, U+205F", "UTF-8", "UTF-8",
	         process_line("\xC2\xA0\xE2\x80\xAF\xE2\x81\x9F", "18", "\n"),
	         utf8_line("\xC2\xA0\xE2\x80\xAF\xE2\x81\x9F", "18", "\n")},
	        {"UTF-7 names, whose printable ASCII is not as it reads", "UTF-7", "UTF-8",
	         process_line("caf+AOk-", "19", "\n"), utf8_line("caf" + utf8_e, "19", "\n")},
	        {"an ISO-8859-1 name holding 0x9B", "ISO-8859-1", "UTF-8",
	         process_line("caf\xE9\x9BK", "19", "\n"),
	         utf8_line("caf" + utf8_e + "?K", "19", "\n")},
	        {"another line's controls too, its end kept", "UTF-8", "UTF-8",
	         "\x1B]0;title\x07\rx\r\n", "?]0;title??x\r\n"},
	        {"no control in GBK either", "UTF-8", "GBK",
	         process_line("\x1B[2J\x07\xC2\x9B\xE2\x80\xAE\xE2\x81\xA6" + utf8_test, "20",
	                      "\n"),
	         process_line("?[2J????" + gbk_test, "20", "\n")},
	        {"no C1 control in ISO-8859-1, which could hold one", "UTF-8", "ISO-8859-1",
	         process_line("a\xC2\x9Bz" + utf8_e, "21", "\n"),
	         decoded_without_chinese("a?z\xE9", "21")},
	        {"no control in ASCII", "UTF-8", "ANSI_X3.4-1968",
	         process_line("\x1B[2J\x07\xC2\x9B\xE2\x80\xAEtxt" + utf8_e, "22", "\n"),
	         decoded_without_chinese("?[2J???txt?", "22")},
	        // A likeness would make one name read as another.
	        {"no likeness in ASCII: U+FF53, U+2024, U+FB01, U+017F", "UTF-8", "ANSI_X3.4-1968",
	         process_line("\xEF\xBD\x93vchost\xE2\x80\xA4"
	                      "exe \xEF\xAC\x81le \xC5\xBFh",
	                      "23", "\n"),
	         decoded_without_chinese("?vchost?exe ?le ?h", "23")},
	        {"no likeness in CP1252: U+FF53, but U+00E9", "UTF-8", "CP1252",
	         process_line("\xEF\xBD\x93vchost " + utf8_e, "24", "\n"),
	         decoded_without_chinese("?vchost \xE9", "24")},
	        // A set that composes letters holds each back until it sees
	        // whether a mark follows: none may be lost at the name's end or
	        // before a byte that decodes not, or a name reads as a shorter one.
	        {"CP1255: the last letter of a name", "CP1255", "UTF-8",
	         process_line("\xF9\xEC\xE5\xED", "25", "\n"),
	         utf8_line("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "25", "\n")},
	        {"CP1255: the letter before a byte that decodes not", "CP1255", "UTF-8",
	         process_line("\xE0\xFF\xE1", "26", "\n"),
	         utf8_line("\xD7\x90" + fffd + "\xD7\x91", "26", "\n")},
	        {"CP1258: a letter and its mark made one, and the last letter", "CP1258", "UTF-8",
	         process_line("a\xEC"
	                      "e",
	                      "27", "\n"),
	         utf8_line("\xC3\xA1"
	                   "e",
	                   "27", "\n")},
	};
	// The table needs an iconv that knows each set named in it, CP1255 and CP1258 among them; the
	// first one refused leaves the rows after it untested.
	expect_decoded(cases);
}

// Each invisible character, with which one name reads as another, is one
// "?", as is each that is not printable, in every plane.
TEST(Decode, NoInvisibleCharacter)
{
	// The number of "?" shows that characters are replaced and neither dropped nor counted by
	// bytes: the second row's 22 bytes are eight characters and give eight. The GB18030 row
	// reaches U+200B from 81 36 A4 37, so the choice must rest on the decoded character and not on
	// its input bytes. The last UTF-8 row keeps U+1F600 and U+20000: lying above U+FFFF is no
	// ground for replacement.
	const std::vector<decode_case> cases = {
	        {"U+200B, svc?host.exe and not svchost.exe", "UTF-8", "UTF-8",
	         process_line("svc\xE2\x80\x8Bhost.exe", "1", "\n"),
	         utf8_line("svc?host.exe", "1", "\n")},
	        {"U+00AD, U+034F, U+115F, U+180E, U+200C, U+200D, U+2060, U+2064", "UTF-8", "UTF-8",
	         process_line("\xC2\xAD\xCD\x8F\xE1\x85\x9F\xE1\xA0\x8E\xE2\x80\x8C"
	                      "\xE2\x80\x8D\xE2\x81\xA0\xE2\x81\xA4",
	                      "2", "\n"),
	         utf8_line("????????", "2", "\n")},
	        {"U+3164, U+FE0F, U+FEFF, U+FFA0, U+FFF0", "UTF-8", "UTF-8",
	         process_line("\xE3\x85\xA4\xEF\xB8\x8F\xEF\xBB\xBF\xEF\xBE\xA0\xEF\xBF\xB0", "3",
	                      "\n"),
	         utf8_line("?????", "3", "\n")},
	        {"above U+FFFF: U+1BCA0, U+1D173, the tags U+E0001 and U+E0041, U+E0FFF", "UTF-8",
	         "UTF-8",
	         process_line("\xF0\x9B\xB2\xA0\xF0\x9D\x85\xB3\xF3\xA0\x80\x81\xF3\xA0\x81"
	                      "\x81\xF3\xA0\xBF\xBF",
	                      "4", "\n"),
	         utf8_line("?????", "4", "\n")},
	        {"above U+FFFF, not printable: unassigned U+50000, U+1FFFF, U+10FFFF", "UTF-8",
	         "UTF-8",
	         process_line("\xF1\x90\x80\x80\xF0\x9F\xBF\xBF\xF4\x8F\xBF\xBF", "5", "\n"),
	         utf8_line("???", "5", "\n")},
	        {"above U+FFFF, printable: U+1F600, U+20000", "UTF-8", "UTF-8",
	         process_line("\xF0\x9F\x98\x80\xF0\xA0\x80\x80", "6", "\n"),
	         utf8_line("\xF0\x9F\x98\x80\xF0\xA0\x80\x80", "6", "\n")},
	        {"from another character set: GB18030's U+200B", "GB18030", "UTF-8",
	         process_line("a\x81\x36\xA4\x37"
	                      "b",
	                      "7", "\n"),
	         utf8_line("a?b", "7", "\n")},
	};
	// Each row writes UTF-8, which has a form for all these characters, so a "?" here cannot come
	// from a set that lacks the character.
	expect_decoded(cases);
}

// Where each character is one byte, a terminal takes 0x80 to 0x9F as C1
// controls, whichever character the byte stands for: a character written
// with such a byte, or with a C0 control, is one "?". Where characters take
// more than one byte, the terminal reads them whole.
TEST(Decode, NoControlByteInTheOutput)
{
	// Kept as a constant also because a hex escape takes in every hex digit after it: "2J" written
	// straight after \xBA in one literal would be read as part of the escape.
	const std::string rsaquo = "\xE2\x80\xBA"; // U+203A, CP1252's and CP1251's 0x9B
	// What decides is the byte to be written. In the second row U+20AC would be 80 and U+2026
	// would be 85, so both become "?", while U+00E9 and U+00A9 are E9 and A9, above 9F, and stay.
	// Equal sets on both sides are no shortcut: CP1252 to CP1252 still replaces 9B. In GBK the
	// pair 82 83 lies wholly within 80 to 9F and is kept, as one character.
	const std::vector<decode_case> cases = {
	        {"CP1252: U+203A as CSI would clear the screen and forge a line", "UTF-8", "CP1252",
	         process_line("x" + rsaquo + "2J" + rsaquo + "1;1HFAKE" + rsaquo + "31m", "1",
	                      "\n"),
	         decoded_without_chinese("x?2J?1;1HFAKE?31m", "1")},
	        {"CP1252: U+20AC at 0x80 and U+2026 at 0x85, but U+00E9 and U+00A9", "UTF-8",
	         "CP1252", process_line("\xE2\x82\xAC\xE2\x80\xA6\xC3\xA9\xC2\xA9", "2", "\n"),
	         decoded_without_chinese("??\xE9\xA9", "2")},
	        {"CP1252 in and out: the raw tool's 0x9B", "CP1252", "CP1252",
	         process_line("a\x9B"
	                      "2J\xE9",
	                      "4", "\n"),
	         decoded_without_chinese("a?2J\xE9", "4")},
	        {"another line too: GBK's U+2026", "UTF-8", "CP1252", "x\xA1\xADy\n", "x?y\n"},
	        {"CP1251: U+0402 at 0x80 and U+203A, but Cyrillic letters", "CP1251", "CP1251",
	         process_line("\x80\x9B\xEF\xF0\xE8", "5", "\n"),
	         decoded_without_chinese("??\xEF\xF0\xE8", "5")},
	        {"VISCII: U+1EB2 at 0x02", "UTF-8", "VISCII",
	         process_line("a\xE1\xBA\xB2", "6", "\n"), decoded_without_chinese("a?", "6")},
	        {"GBK: U+5011 as 82 83 and U+20AC as 80 are whole characters", "UTF-8", "GBK",
	         process_line("\xE5\x80\x91\xE2\x82\xAC", "7", "\n"),
	         process_line("\x82\x83\x80", "7", "\n")},
	};
	// The GBK row expects process_line's own bytes because GBK can hold the Chinese labels; the
	// process lines written in the one-byte sets cannot, and take decoded_without_chinese.
	expect_decoded(cases);
}

// The result names the set that was refused, whichever of the two arguments it was. UTF-16 is
// refused as output although iconv knows it: there the digit "1" takes two bytes, one of them
// zero.
TEST(Decode, RefusesACharacterSetThatIconvKnowsNot)
{
	// Passed again after each refusal with no close_decoder between, so the test counts on a
	// refused open leaving nothing for the caller to close.
	decoder d;
	// Compared as text, not as a pointer, so it does not matter whose copy of the name comes back.
	EXPECT_STREQ("NO-SUCH-CHARSET", open_decoder(&d, "NO-SUCH-CHARSET", "UTF-8"));
	EXPECT_STREQ("NO-SUCH-CHARSET", open_decoder(&d, "UTF-8", "NO-SUCH-CHARSET"));
	// Its ids and line ends would not be ASCII.
	EXPECT_STREQ("UTF-16", open_decoder(&d, "UTF-8", "UTF-16"));
}

} // namespace
