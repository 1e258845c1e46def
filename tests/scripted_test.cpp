// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The run and its output, with the program linked against the scripted
// snapshot interface: what it reads, what it writes and where, what it
// releases, and how it ends.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

struct fixture_entry {
	uint32_t pid;
	std::string name;
};

std::string script_of(const std::vector<fixture_entry> &entries)
{
	std::string script;
	char hex[3];
	for (const fixture_entry &e : entries) {
		script += (script.empty() ? "" : " ") + std::to_string(e.pid) + ":";
		for (unsigned char c : e.name) {
			snprintf(hex, sizeof hex, "%02x", c);
			script += hex;
		}
	}
	return script;
}

// A stream in full as a failure message shows it: quoted where it is text,
// with its line ends and tabs escaped, otherwise byte by byte in hexadecimal.
std::string shown(const std::string &bytes)
{
	bool text = true;
	for (unsigned char c : bytes)
		text = text && ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n');
	std::string s;
	if (text) {
		for (char c : bytes) {
			const char *escaped = c == '\t'   ? "\\t"
			                      : c == '\r' ? "\\r"
			                      : c == '\n' ? "\\n"
			                      : c == '"'  ? "\\\""
			                      : c == '\\' ? "\\\\"
			                                  : nullptr;
			s += escaped != nullptr ? std::string(escaped) : std::string(1, c);
		}
		return "\"" + s + "\"";
	}
	char hex[4];
	for (unsigned char c : bytes) {
		snprintf(hex, sizeof hex, " %02X", c);
		s += hex;
	}
	return "in hex:" + s;
}

// What the program wrote, so that a failure tells a program that could not
// write from one that never ran.
std::string what_it_wrote(const child_result &result)
{
	return "standard output, " + std::to_string(result.out.size()) +
	       " bytes: " + shown(result.out) + "\nstandard error, " +
	       std::to_string(result.err.size()) + " bytes: " + shown(result.err);
}

struct scripted_run {
	child_result result;
	std::vector<std::string> calls; // the scripted interface's report, in order
};

// Runs the program on script. The program itself writes nothing to standard
// error: every line there must be the scripted interface's.
scripted_run run_script(const std::string &script, const std::vector<std::string> &args = {},
                        child_stdout out = child_stdout::file)
{
	scripted_run run{the_target.run(args, {"PROCLIST_SCRIPT=" + script}, {}, out), {}};
	const std::string tag = "scripted: ";
	// Standard error is in text mode too.
	for (const std::string &line : split_lines(run.result.err, the_target.eol())) {
		EXPECT_EQ(0, line.compare(0, tag.size(), tag))
		        << "on standard error: " << testing::PrintToString(line);
		run.calls.push_back(line.substr(tag.size()));
	}
	return run;
}

// A read that gives no entry ends, by default, at the end of the list.
std::string read_call(const char *which, const char *record, size_t out, size_t file, int result,
                      unsigned long error = 18)
{
	return std::string(which) + " size=" + std::to_string(the_target.record_size) +
	       " record=" + record + " out=" + std::to_string(out) +
	       " file=" + std::to_string(file) + " -> " + std::to_string(result) +
	       (result == 0 ? " error=" + std::to_string(error) : "");
}

const std::string snapshot_call = "snapshot flags=2 pid=0";

std::string close_call(size_t out, size_t file)
{
	return "close handle=ours out=" + std::to_string(out) + " file=" + std::to_string(file);
}

// The bytes as they reach standard output: in text mode on Windows each line
// feed becomes a carriage return and a line feed.
std::string as_written(const std::string &handed)
{
	std::string out;
	for (char c : handed)
		out += c == '\n' ? the_target.eol() : std::string(1, c);
	return out;
}

const size_t block_size = 4096;

struct expected_run {
	std::string out;
	std::vector<std::string> calls;
};

// A run over entries: each entry's line is handed to standard output before
// the next read, and the release comes after the last line. A file gets what
// was handed over in whole blocks of 4096 bytes (before the line ends are
// widened), each block when the byte after it arrives; the rest only at exit.
expected_run expected_run_of(const std::vector<fixture_entry> &entries)
{
	std::string handed;
	auto reached_file = [&handed] {
		size_t blocks = handed.empty() ? 0 : (handed.size() - 1) / block_size;
		return as_written(handed.substr(0, blocks * block_size)).size();
	};
	expected_run run{"", {snapshot_call}};
	for (size_t i = 0; i <= entries.size(); i++) {
		bool more = i < entries.size();
		run.calls.push_back(read_call(i == 0 ? "first" : "next", i == 0 ? "-" : "kept",
		                              as_written(handed).size(), reached_file(), more));
		if (more)
			handed +=
			        process_line(entries[i].name, std::to_string(entries[i].pid), "\n");
	}
	run.out = as_written(handed);
	run.calls.push_back(close_call(run.out.size(), reached_file()));
	return run;
}

TEST(Run, FailedSnapshotWritesTheMessageAloneAndEndsWithMinusOne)
{
	scripted_run run = run_script("fail");
	std::string message =
	        snapshot_failed.substr(0, snapshot_failed.size() - 1) + the_target.eol();
	EXPECT_TRUE(same_bytes(message, run.result.out));
	EXPECT_EQ(std::vector<std::string>{snapshot_call}, run.calls) << "no read, no release";
	EXPECT_EQ(255, run.result.status) << "-1, as its low byte";
}

TEST(Run, EmptySnapshotWritesNothingAndIsReleased)
{
	scripted_run run = run_script("");
	EXPECT_TRUE(same_bytes("", run.result.out));
	EXPECT_EQ((std::vector<std::string>{snapshot_call, read_call("first", "-", 0, 0, 0),
	                                    close_call(0, 0)}),
	          run.calls);
	EXPECT_EQ(0, run.result.status);
}

TEST(Run, EachEntryGetsItsLineBeforeTheNextReadAndTheReleaseComesLast)
{
	std::vector<fixture_entry> entries = {
	        {4, "System"}, {348, "smss.exe"}, {1052, "svchost.exe"}, {7, "csrss.exe"}};
	scripted_run run = run_script(script_of(entries));
	expected_run expected = expected_run_of(entries);
	EXPECT_TRUE(same_bytes(expected.out, run.result.out));
	EXPECT_EQ(expected.calls, run.calls);
	EXPECT_EQ(0, run.result.status);
}

TEST(Run, AReadThatFailsEndsTheWalkKeepsEveryLineAndEndsWithOne)
{
	std::vector<fixture_entry> two = {{4, "System"}, {348, "smss.exe"}};
	struct read_case {
		const char *what;
		std::vector<fixture_entry> entries;
		unsigned long error; // of the read after the last entry
		int status;
	};
	// 5 is ERROR_ACCESS_DENIED, 998 ERROR_NOACCESS, 18 ERROR_NO_MORE_FILES.
	const read_case cases[] = {
	        {"the first read fails", {}, 5, 1},
	        {"the third read fails", two, 998, 1},
	        {"the end of the list, said by the script", two, 18, 0},
	        {"an empty list", {}, 18, 0},
	};
	for (const read_case &c : cases) {
		SCOPED_TRACE(c.what);
		scripted_run run =
		        run_script(script_of(c.entries) + " !" + std::to_string(c.error));
		expected_run expected = expected_run_of(c.entries);
		std::string last = expected.calls[expected.calls.size() - 2];
		expected.calls[expected.calls.size() - 2] =
		        last.substr(0, last.rfind('=') + 1) + std::to_string(c.error);
		EXPECT_TRUE(same_bytes(expected.out, run.result.out));
		EXPECT_EQ(expected.calls, run.calls) << "every line, then one release";
		EXPECT_EQ(c.status, run.result.status);
	}
}

TEST(Output, ReachesAFileInWholeBlocksAndTheRestAtTheEnd)
{
	// Under Wine the C runtime's buffer is its own, of block_size bytes.
	std::string folder =
	        the_target.windows() ? temp_root() : folder_of_whole_blocks(block_size);
	if (folder.empty())
		GTEST_SKIP() << "no folder here (TMPDIR, /tmp, /var/tmp, /dev/shm) whose files "
		             << "are buffered in blocks of " << block_size << " bytes";
	temp_root_in output_folder(folder);
	std::vector<fixture_entry> under_one, on_the_blocks, across_the_blocks;
	for (uint32_t i = 0; i < 20; i++)
		under_one.push_back({i, std::string(i * 7, 'a')});
	// 256 bytes each with its line feed: sixteen lines fill a block.
	for (uint32_t i = 0; i < 40; i++)
		on_the_blocks.push_back({1000 + i, std::string(215, 'b')});
	for (uint32_t i = 0; i < 60; i++)
		across_the_blocks.push_back({i * 40503u, std::string(i * 37 % 260, 'c')});
	struct block_case {
		const char *what;
		const std::vector<fixture_entry> &entries;
	};
	const block_case cases[] = {{"under one block", under_one},
	                            {"lines that end on the blocks", on_the_blocks},
	                            {"lines across the blocks", across_the_blocks}};

	for (const block_case &c : cases) {
		SCOPED_TRACE(c.what);
		scripted_run run = run_script(script_of(c.entries));
		expected_run expected = expected_run_of(c.entries);
		EXPECT_TRUE(same_bytes(expected.out, run.result.out));
		EXPECT_EQ(expected.calls, run.calls);
		EXPECT_EQ(0, run.result.status);
	}
}

TEST(Run, ArgumentsChangeNothing)
{
	for (const std::string &script :
	     {std::string("fail"), std::string(""), script_of({{4, "System"}, {88, "a b.exe"}})}) {
		SCOPED_TRACE("script \"" + script + "\"");
		scripted_run plain = run_script(script);
		scripted_run with_args = run_script(script, {"-h", "/?", "%s%n", "--list", "12"});
		EXPECT_TRUE(same_bytes(plain.result.out, with_args.result.out));
		EXPECT_EQ(plain.calls, with_args.calls);
		EXPECT_EQ(plain.result.status, with_args.result.status);
	}
}

// The calls without the output offsets, which a device or a closed output
// does not have.
std::vector<std::string> without_offsets(std::vector<std::string> calls)
{
	for (std::string &call : calls) {
		for (const char *offset : {" out=", " file="}) {
			size_t at = call.find(offset);
			if (at != std::string::npos)
				call.erase(at, call.find_first_of(" ", at + 1) - at);
		}
	}
	return calls;
}

TEST(Run, OutputThatCannotBeWrittenEndsWithOneAfterTheWholeWalk)
{
	const std::string three =
	        script_of({{4, "System"}, {348, "smss.exe"}, {1052, "svchost.exe"}});
	std::vector<std::string> walk = {snapshot_call,
	                                 read_call("first", "-", 0, 0, 1),
	                                 read_call("next", "kept", 0, 0, 1),
	                                 read_call("next", "kept", 0, 0, 1),
	                                 read_call("next", "kept", 0, 0, 0),
	                                 close_call(0, 0)};
	struct output_case {
		const char *what;
		std::string script;
		child_stdout out;
		std::vector<std::string> calls;
		int status;
	};
	const std::vector<output_case> cases = {
	        {"written whole", three, child_stdout::file, walk, 0},
	        {"lost to a full disk", three, child_stdout::full, walk, 1},
	        {"no standard output to lose it to", three, child_stdout::closed, walk, 0},
	        {"an empty listing loses nothing",
	         "",
	         child_stdout::full,
	         {snapshot_call, read_call("first", "-", 0, 0, 0), close_call(0, 0)},
	         0},
	        {"a failed snapshot stays -1", "fail", child_stdout::full, {snapshot_call}, 255},
	};
	for (const output_case &c : cases) {
		SCOPED_TRACE(c.what);
		scripted_run run = run_script(c.script, {}, c.out);
		SCOPED_TRACE(what_it_wrote(run.result));
		EXPECT_EQ(without_offsets(c.calls), without_offsets(run.calls));
		EXPECT_EQ(c.status, run.result.status);
	}
}

TEST(Lines, AreTheExactBytesOfNameAndId)
{
	struct line_case {
		const char *what;
		fixture_entry entry;
		std::string id; // as it must be written
	};
	std::string longest_name;
	while (longest_name.size() < 259)
		longest_name += "Long-name.";
	longest_name.resize(259);
	ASSERT_EQ(306 + the_target.eol().size(),
	          process_line(longest_name, "-2147483648", the_target.eol()).size())
	        << "precondition: the fixture's longest line is 306 bytes and its end";
	const std::vector<line_case> cases = {
	        {"longest name with an 11-character id",
	         {0x80000000u, longest_name},
	         "-2147483648"},
	        {"empty name, right after the longest", {8, ""}, "8"},
	        {"conversions in a name are written as they stand",
	         {1234, "%s%d%n%x%%.exe"},
	         "1234"},
	        {"double-byte name (GBK)", {4321, "\xBD\xF8\xB3\xCC\xB1\xED.exe"}, "4321"},
	        {"bytes 0x80 to 0xFF pass unchanged",
	         {77, "\x81\x40\xA1\xA1\xFE\xFE\xFF.exe"},
	         "77"},
	        {"id 0", {0, "System Idle Process"}, "0"},
	        {"largest positive id", {2147483647u, "max.exe"}, "2147483647"},
	        {"all bits set", {0xFFFFFFFFu, "neg.exe"}, "-1"},
	        {"a short line after a long one", {5, "a"}, "5"},
	};
	std::vector<fixture_entry> entries;
	for (const line_case &c : cases)
		entries.push_back(c.entry);

	scripted_run run = run_script(script_of(entries));
	ASSERT_EQ(0, run.result.status);
	size_t at = 0;
	for (const line_case &c : cases) {
		SCOPED_TRACE(c.what);
		std::string expected = process_line(c.entry.name, c.id, the_target.eol());
		EXPECT_TRUE(same_bytes(expected, run.result.out.substr(at, expected.size())));
		at += expected.size();
	}
	EXPECT_EQ(at, run.result.out.size()) << "nothing after the last line";
}

TEST(WindowsCaller, SeesMinusOneWhenTheSnapshotFails)
{
	std::string batch = "@echo off\r\n\"" + windows_path(the_target.exe) +
	                    "\" > nul 2> nul\r\necho %ERRORLEVEL%\r\n";
	child_result result = the_target.run_cmd(batch, {"PROCLIST_SCRIPT=fail"});
	EXPECT_TRUE(same_bytes("-1\r\n", result.out))
	        << "Wine ended with " << result.status << ", saying: " << result.err;
}

} // namespace
