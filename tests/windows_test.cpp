// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The real Windows exe under Wine, on Wine's own process snapshot.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace {

// The names in a listing, each of whose lines must have the line form and end
// in a carriage return and line feed. The tool writes nothing but standard
// output.
std::vector<std::string> listed_names(const child_result &result)
{
	EXPECT_EQ(0, result.status);
	EXPECT_TRUE(same_bytes("", result.err)) << "on standard error";
	EXPECT_TRUE(result.out.size() >= 2 &&
	            result.out.compare(result.out.size() - 2, 2, "\r\n") == 0);
	std::vector<std::string> names;
	for (const std::string &line : split_lines(result.out, "\r\n")) {
		std::string name, id;
		EXPECT_TRUE(parse_process_line(line, &name, &id))
		        << "not a process line: " << testing::PrintToString(line);
		names.push_back(name);
	}
	return names;
}

bool has(const std::vector<std::string> &names, const std::string &name)
{
	return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(RealSnapshot, ListsEveryProcessInTheLineFormIncludingItself)
{
	std::vector<std::string> names = listed_names(the_target.run());
	EXPECT_TRUE(has(names, "proclist.exe")) << testing::PrintToString(names);
}

TEST(RealSnapshot, AChineseFileNameComesOutAsItsGbkBytes)
{
	temp_dir dir;
	// "进程表.exe", named in UTF-8 on this machine.
	std::string copy = dir.copy(the_target.exe, "\xE8\xBF\x9B\xE7\xA8\x8B\xE8\xA1\xA8.exe");

	// Under a Chinese locale Wine's narrow code page is 936.
	child_result result = the_target.run({}, {"LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"}, copy);

	std::vector<std::string> names = listed_names(result);
	EXPECT_TRUE(has(names, "\xBD\xF8\xB3\xCC\xB1\xED.exe")) << testing::PrintToString(names);
}

TEST(WindowsCaller, SeesZeroForAListingToNulOrToNoHandleAtAll)
{
	// cmd starts a command redirected with ">&-" with no standard output
	// handle, as a process started detached has none.
	std::string exe = "\"" + windows_path(the_target.exe) + "\"";
	std::string batch = "@echo off\r\n" + exe + " > nul\r\necho %ERRORLEVEL%\r\n" + exe +
	                    " >&-\r\necho %ERRORLEVEL%\r\n";
	child_result result = the_target.run_cmd(batch, {});
	EXPECT_TRUE(same_bytes("0\r\n0\r\n", result.out))
	        << "Wine ended with " << result.status << ", saying: " << result.err;
}

TEST(WindowsCaller, SeesZeroForAStandardOutputHandleOpenForReadingOnly)
{
	// A parent may hand down any handle as standard output: one that it
	// opened for reading only gives the program nowhere to write.
	temp_dir dir;
	std::string file = dir.path + "/read-only";
	std::ofstream(file, std::ios::binary).flush();
	child_result result = the_target.run({windows_path(file), windows_path(the_target.exe)}, {},
	                                     the_target.helper());
	EXPECT_EQ(0, result.status);
	EXPECT_TRUE(same_bytes("", result.err)) << "on standard error";
	std::ifstream written(file, std::ios::binary);
	EXPECT_EQ(std::char_traits<char>::eof(), written.peek()) << "nothing in the file";
}

} // namespace
