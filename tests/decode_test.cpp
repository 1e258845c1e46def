// proclist-decode's lines: the tool's GBK bytes in, text of the locale's
// character set out, with nothing dropped and nothing cut.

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
