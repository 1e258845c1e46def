// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// proclist-decode as a filter, run as a child process: the files it reads and
// in which order, its messages and its exit statuses. What it makes of each
// line is decode_test's; here the decoder's own lines are the expectation.

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "support/bytes.h"
#include "support/child.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

const std::string usage = "usage: proclist-decode [--names CHARSET] [FILE ...]\n";

// "测试" in GBK, a name of a Chinese Windows.
const std::string gbk_test = "\xB2\xE2\xCA\xD4";

// What decode_line makes of each line of in, the names in names, as UTF-8.
std::string decoded(const std::string &in, const char *names = "UTF-8")
{
	decoder d;
	if (open_decoder(&d, names, "UTF-8")) {
		ADD_FAILURE() << "no decoder from " << names;
		return {};
	}
	std::string out;
	for (size_t start = 0, end; start < in.size(); start = end) {
		end = in.find('\n', start);
		end = end == std::string::npos ? in.size() : end + 1;
		decode_line(&d, in.data() + start, end - start, &out);
	}
	close_decoder(&d);
	return out;
}

// A folder of listings, in which the decoder runs.
class DecodeFilter : public testing::Test {
protected:
	void SetUp() override
	{
		put("a", a);
		put("b", b);
		put("stdin", in);
		put("cp936", cp936);
		put("--names", b);
		// A line cut inside its second GBK character: decoded apart, each
		// half would be a byte that decodes not.
		put("head", line.substr(0, 3));
		put("tail", line.substr(3));
		mkdir((dir.path + "/folder").c_str(), 0755);
	}

	void put(const std::string &name, const std::string &bytes)
	{
		std::ofstream(dir.path + "/" + name, std::ios::binary) << bytes;
	}

	// Runs the decoder in the folder, in a UTF-8 locale, with its standard
	// input from the folder's file "stdin".
	child_result decode(const std::vector<std::string> &args,
	                    child_stdout out = child_stdout::file) const
	{
		return run_decoder(args, {"LC_ALL=C.UTF-8"}, out);
	}

	// The same in one of make_locale's locales.
	child_result decode_in(const std::string &locale,
	                       const std::vector<std::string> &args) const
	{
		return run_decoder(args, {"LC_ALL=" + locale, "LOCPATH=" + dir.path + "/locales"});
	}

	child_result run_decoder(const std::vector<std::string> &args, std::vector<std::string> env,
	                         child_stdout out = child_stdout::file) const
	{
		std::vector<std::string> argv = {"/bin/sh", "-c",
		                                 "cd \"$DECODE_DIR\" && exec \"$0\" \"$@\" <stdin",
		                                 the_target.exe};
		argv.insert(argv.end(), args.begin(), args.end());
		env.push_back("DECODE_DIR=" + dir.path);
		return run_child(argv, env, child_setup::none, out);
	}

	// Makes the locale name from the machine's sources, in the folder's own
	// LOCPATH: the machine's locales stay as they are.
	void make_locale(const std::string &source, const std::string &charmap,
	                 const std::string &name) const
	{
		mkdir((dir.path + "/locales").c_str(), 0755);
		child_result r = run_child(
		        {"localedef", "-i", source, "-f", charmap, dir.path + "/locales/" + name});
		ASSERT_EQ(0, r.status) << "localedef " << name << ": " << r.out << r.err;
	}

	temp_dir dir;
	const std::string a = process_line("init", "1", "\n") + process_line("sh", "-2", "\r\n");
	const std::string b = process_line("caf\xC3\xA9", "30", "\n");
	const std::string in = process_line("cat", "4", "\n") + process_line("last", "5", "");
	const std::string cp936 = process_line(gbk_test, "8", "\r\n");
	const std::string line = process_line("cut", "6", "\n");
};

struct operands_case {
	const char *what;
	std::vector<std::string> args;
	std::string expected;
};

TEST_F(DecodeFilter, ReadsEachOperandInTurn)
{
	const std::vector<operands_case> cases = {
	        {"no operand: standard input", {}, decoded(in)},
	        {"- is standard input", {"-"}, decoded(in)},
	        {"files and standard input in the order named",
	         {"b", "-", "a", "b"},
	         decoded(b + in + a + b)},
	        {"a line cut between two files is decoded whole", {"head", "tail"}, decoded(line)},
	        {"after --, an operand that looks like an option is a file",
	         {"--", "--names"},
	         decoded(b)},
	        {"--names CHARSET", {"--names", "CP936", "cp936"}, decoded(cp936, "CP936")},
	        {"--names=CHARSET", {"cp936", "--names=CP936"}, decoded(cp936, "CP936")},
	        {"an option cut short, as getopt_long takes it",
	         {"--nam=CP936", "cp936"},
	         decoded(cp936, "CP936")},
	};
	for (const operands_case &c : cases) {
		SCOPED_TRACE(c.what);
		child_result r = decode(c.args);
		EXPECT_EQ(0, r.status);
		EXPECT_TRUE(same_bytes(c.expected, r.out));
		EXPECT_TRUE(same_bytes("", r.err));
	}
}

TEST_F(DecodeFilter, HelpGoesToStandardOutput)
{
	child_result r = decode({"--help", "a"});
	EXPECT_EQ(0, r.status);
	EXPECT_TRUE(same_bytes(usage, r.out.substr(0, usage.size())));
	EXPECT_NE(std::string::npos, r.out.find("Exit status: "));
	EXPECT_TRUE(same_bytes("", r.err));
}

struct unreadable_case {
	std::vector<std::string> args;
	std::string expected;
	std::string message;
};

// A file that cannot be opened and one that cannot be read (a folder opens,
// and reading it fails with EISDIR), alone and among others that are read.
TEST_F(DecodeFilter, AFileThatCannotBeReadIsReportedAndTheRestDecoded)
{
	const std::string missing = "proclist-decode: missing: No such file or directory\n";
	const std::string folder = "proclist-decode: folder: Is a directory\n";
	const std::vector<unreadable_case> cases = {
	        {{"missing"}, "", missing},
	        {{"folder"}, "", folder},
	        {{"a", "missing", "folder", "b"}, decoded(a + b), missing + folder},
	        // A file name, which may come with a listing, drives no terminal.
	        {{"x\x1B]0;title\x07\xE2\x80\xAEtxt"},
	         "",
	         "proclist-decode: x?]0;title??txt: No such file or directory\n"},
	};
	for (const unreadable_case &c : cases) {
		SCOPED_TRACE(c.message);
		child_result r = decode(c.args);
		EXPECT_EQ(1, r.status);
		EXPECT_TRUE(same_bytes(c.expected, r.out));
		EXPECT_TRUE(same_bytes(c.message, r.err));
	}
}

// The listing, and the short texts of --help and --version too, which fit
// in the output's buffer and so fail only when it is flushed at the end.
TEST_F(DecodeFilter, AnOutputThatCannotBeWrittenIsStatusOne)
{
	const std::vector<std::vector<std::string>> cases = {
	        {"a"}, {"--help"}, {"-h"}, {"--version"}};
	for (const std::vector<std::string> &args : cases) {
		SCOPED_TRACE(args[0]);
		child_result r = decode(args, child_stdout::full);
		EXPECT_EQ(1, r.status);
		EXPECT_TRUE(same_bytes(
		        "proclist-decode: standard output: No space left on device\n", r.err));
	}
}

struct usage_case {
	std::vector<std::string> args;
	std::string message;
};

TEST_F(DecodeFilter, AUsageErrorIsStatusTwoAndDecodesNothing)
{
	const std::vector<usage_case> cases = {
	        {{"-x", "a"}, "unknown option -x"},
	        {{"a", "--nope=CP936"}, "unknown option --nope=CP936"},
	        {{"--help=all"}, "--help takes no value"},
	        {{"a", "--names"}, "--names needs a character set"},
	        {{"--names=", "a"}, "--names needs a character set"},
	        {{"--names", "", "a"}, "--names needs a character set"},
	        {{"--names", "NO-SUCH-CHARSET", "a"}, "unknown character set NO-SUCH-CHARSET"},
	        {{"--names", "x\x1B[2J", "a"}, "unknown character set x?[2J"},
	        {{"--\x1B[2J"}, "unknown option --?[2J"},
	        {{"-\x1B"}, "unknown option -?"},
	};
	for (const usage_case &c : cases) {
		SCOPED_TRACE(c.message);
		child_result r = decode(c.args);
		EXPECT_EQ(2, r.status);
		EXPECT_TRUE(same_bytes("", r.out));
		EXPECT_TRUE(same_bytes("proclist-decode: " + c.message + "\n" + usage, r.err));
	}
}

struct locale_case {
	const char *what;
	const char *locale;
	std::vector<std::string> args;
	std::string in;
	std::string expected;
};

// In a locale whose character set has a byte for each character, a terminal
// takes each byte 0x80 to 0x9F as a C1 control: no character is written as
// one, whichever character of the set it stands for. Nor is any character
// that the set cannot hold written as a likeness, or dropped.
TEST_F(DecodeFilter, NoControlByteInAnEightBitLocale)
{
	ASSERT_NO_FATAL_FAILURE(make_locale("en_US", "CP1252", "en_US.CP1252"));
	ASSERT_NO_FATAL_FAILURE(make_locale("ru_RU", "CP1251", "ru_RU.CP1251"));
	const std::string rsaquo = "\xE2\x80\xBA"; // U+203A, which both sets write as 0x9B
	const std::vector<locale_case> cases = {
	        {"the locale's own names, CP1252: a raw 0x9B, but U+00E9",
	         "en_US.CP1252",
	         {},
	         process_line("x\x9B"
	                      "2J\xE9",
	                      "1", "\n"),
	         decoded_without_chinese("x?2J\xE9", "1")},
	        {"UTF-8 names: U+203A would clear the screen and forge a line",
	         "en_US.CP1252",
	         {"--names", "UTF-8"},
	         process_line("x" + rsaquo + "2J" + rsaquo + "1;1HFAKE" + rsaquo + "31m", "2",
	                      "\n"),
	         decoded_without_chinese("x?2J?1;1HFAKE?31m", "2")},
	        {"U+01C4, which has no room in CP1252, is one character",
	         "en_US.CP1252",
	         {"--names", "UTF-8"},
	         process_line("a\xC7\x84z", "3", "\n"),
	         decoded_without_chinese("a?z", "3")},
	        {"U+0301, which would make svc?host read as svchost if it were dropped",
	         "en_US.CP1252",
	         {"--names", "UTF-8"},
	         process_line("svc\xCC\x81host", "6", "\n"),
	         decoded_without_chinese("svc?host", "6")},
	        {"and U+01C4 in CP1251",
	         "ru_RU.CP1251",
	         {"--names", "UTF-8"},
	         process_line("a\xC7\x84z", "7", "\n"),
	         decoded_without_chinese("a?z", "7")},
	        {"the locale's own names, CP1251: 0x80 and 0x9B, but Cyrillic letters",
	         "ru_RU.CP1251",
	         {},
	         process_line("\xEF\xF0\xE8\x80\x9B", "4", "\n"),
	         decoded_without_chinese("\xEF\xF0\xE8??", "4")},
	};
	for (const locale_case &c : cases) {
		SCOPED_TRACE(c.what);
		put("stdin", c.in);
		child_result r = decode_in(c.locale, c.args);
		EXPECT_EQ(0, r.status);
		EXPECT_TRUE(same_bytes(c.expected, r.out));
		EXPECT_TRUE(same_bytes("", r.err));
	}
}

} // namespace
