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
const std::string utf8_id_label = "\xE8\xBF\x9B\xE7\xA8\x8B"
                                  "ID"
                                  "\xEF\xBC\x9A";
const std::string fffd = "\xEF\xBF\xBD";

std::string utf8_line(const std::string &name, const std::string &id, const std::string &eol)
{
	return utf8_name_label + name + hyphens + utf8_id_label + id + eol;
}

struct decode_case {
	const char *what;
	const char *names; // the names' character set
	const char *out;   // the character set written
	std::string in;
	std::string expected;
};

TEST(Decode, EachLineByItsFixedParts)
{
	const std::string gbk_test = "\xB2\xE2\xCA\xD4";          // "测试" in GBK
	const std::string utf8_test = "\xE6\xB5\x8B\xE8\xAF\x95"; // "测试" in UTF-8
	const std::string utf8_e = "\xC3\xA9";                    // "é" in UTF-8
	// The GBK id label's bytes read as UTF-8: all but "ID" decode not.
	const std::string gbk_id_label_as_utf8 = fffd + fffd + fffd + fffd + "ID" + fffd + fffd;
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
	        {"ASCII gets likenesses", "UTF-8", "ANSI_X3.4-1968",
	         process_line("caf" + utf8_e, "12", "\n"), "???:caf?" + hyphens + "??ID:12\n"},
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
	        {"printable neighbours pass: U+00A0, U+200D, U+202F", "UTF-8", "UTF-8",
	         process_line("\xC2\xA0\xE2\x80\x8D\xE2\x80\xAF", "18", "\n"),
	         utf8_line("\xC2\xA0\xE2\x80\x8D\xE2\x80\xAF", "18", "\n")},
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
	         "???:a?z\xE9" + hyphens + "??ID:21\n"},
	        {"no control in ASCII, where likenesses stay", "UTF-8", "ANSI_X3.4-1968",
	         process_line("\x1B[2J\x07\xC2\x9B\xE2\x80\xAEtxt" + utf8_e, "22", "\n"),
	         "???:?[2J???txt?" + hyphens + "??ID:22\n"},
	};
	for (const decode_case &c : cases) {
		SCOPED_TRACE(c.what);
		decoder d;
		ASSERT_TRUE(open_decoder(&d, c.names, c.out));
		std::string out;
		decode_line(&d, c.in.data(), c.in.size(), &out);
		close_decoder(&d);
		EXPECT_TRUE(same_bytes(c.expected, out));
	}
}

TEST(Decode, RefusesACharacterSetThatIconvKnowsNot)
{
	decoder d;
	EXPECT_FALSE(open_decoder(&d, "NO-SUCH-CHARSET", "UTF-8"));
	EXPECT_FALSE(open_decoder(&d, "UTF-8", "NO-SUCH-CHARSET"));
}

} // namespace
