// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The stand-in's snapshot, read from small process trees made for each test
// in the layout of /proc.

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "linux/proc_snapshot.h"
#include "support/bytes.h"
#include "support/temp_dir.h"
#include "support/walk.h"

namespace {

// Builds a small directory tree for a test, takes a snapshot of it with snapshot_proc_tree and
// compares what walk reads back with a listing of ids and names. The helpers fill root, and they
// must run before the snapshot, which does not follow later changes. Small trees are compared
// sorted, because a directory has no promised order; the large ones take their expected order from
// readdir on the same tree. The formatter test at the end uses no tree.
class ProcTree : public testing::Test {
protected:
	std::string dir(const std::string &entry)
	{
		std::string path = root + "/" + entry;
		// The result is ignored so that exe and comm can both be called for one id: the second
		// mkdir finds the directory there and changes nothing.
		mkdir(path.c_str(), 0755);
		return path;
	}
	void exe(const std::string &pid, const std::string &target)
	{
		// The target need not exist, since a symbolic link stores only its text.
		ASSERT_EQ(0, symlink(target.c_str(), (dir(pid) + "/exe").c_str()));
	}
	void comm(const std::string &pid, const std::string &bytes)
	{
		// The temporary stream closes at the end of this statement, so the bytes are in the file
		// before a snapshot is taken.
		std::ofstream(dir(pid) + "/comm", std::ios::binary) << bytes;
	}

	temp_dir tree;
	// Initialized from tree, so it must stay declared after it.
	const std::string root = tree.path;
};

listing sorted(listing entries)
{
	std::sort(entries.begin(), entries.end());
	return entries;
}

TEST_F(ProcTree, NamesComeFromTheExecutableElseTheCommandName)
{
	exe("100", "/usr/bin/bash");
	comm("100", "bash-comm\n");
	comm("2", "kthreadd\n");
	exe("300", "/opt/odd dir/name with spaces");
	exe("301", "relative-target");
	// An empty command name still makes a process, listed with an empty name.
	comm("302", "");
	exe("400", "/x/\xBD\xF8\xB3\xCC\xB1\xED");
	// The literal is split because a hexadecimal escape takes in all hex digits after it: "\x7fd"
	// would be read as one escape.
	exe("401", "/tmp/a\nb\rc\x1b[2J\x7f"
	           "d\x01");
	// Only the final line feed is dropped; the tab and the inner line feed become question marks,
	// giving "e?f?g".
	comm("402", "e\tf\ng\n");
	// Names are cut to 259 bytes, which with the ending zero fill a 260-byte name field.
	exe("403", "/usr/bin/" + std::string(300, 'x'));
	comm("404", std::string(300, 'y'));

	HANDLE snapshot = snapshot_proc_tree(root.c_str());
	ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
	EXPECT_EQ(sorted(listing{
	                  {2, "kthreadd"},
	                  {100, "bash"},
	                  {300, "name with spaces"},
	                  {301, "relative-target"},
	                  {302, ""},
	                  {400, "\xBD\xF8\xB3\xCC\xB1\xED"},
	                  {401, "a?b?c?[2J?d?"},
	                  {402, "e?f?g"},
	                  {403, std::string(259, 'x')},
	                  {404, std::string(259, 'y')},
	          }),
	          sorted(walk(snapshot)));
	EXPECT_TRUE(CloseHandle(snapshot));
}

TEST_F(ProcTree, EveryControlByteBecomesAQuestionMarkAndEveryOtherBytePasses)
{
	std::string every_byte, high_bytes;
	// Zero is left out, as it would end a name. The counter is an int because a char could not go
	// past 0xFF to end the loop.
	for (int c = 0x01; c <= 0xFF; c++)
		every_byte += (char)c;
	for (int c = 0x80; c <= 0xFF; c++)
		high_bytes += (char)c;
	// 31 marks stand for 0x01 to 0x1F, then come the printable bytes 0x20 to 0x7E, and one more
	// mark for 0x7F.
	std::string listed = std::string(31, '?') + " !\"#$%&'()*+,-./0123456789:;<=>?@" +
	                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~" +
	                     "?" + high_bytes;
	std::string no_slash = every_byte, no_slash_listed = listed;
	no_slash.erase(no_slash.find('/'), 1);
	no_slash_listed.erase(no_slash_listed.find('/'), 1);
	comm("10", every_byte + "\n");
	exe("20", "/x/" + no_slash); // a file name holds every byte but '/'

	HANDLE snapshot = snapshot_proc_tree(root.c_str());
	ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
	// Sorting puts id 10, the command name, first and id 20, the link, second.
	listing entries = sorted(walk(snapshot));
	ASSERT_EQ(2u, entries.size());
	EXPECT_TRUE(same_bytes(listed, entries[0].second)) << "the command name";
	EXPECT_TRUE(same_bytes(no_slash_listed, entries[1].second)) << "the executable";
	CloseHandle(snapshot);
}

TEST_F(ProcTree, ThousandsOfProcessesComeWholeInTheDirectorysOrder)
{
	// Names of every length, each its process's own, packed well past the
	// snapshot's first buffer.
	for (DWORD pid = 1; pid <= 3000; pid++) {
		std::string name = "p" + std::to_string(pid) + "-";
		// Lengths run from 0 to 259, but never cut the prefix. For pid 3, 267 % 260 is 7, so "p3-"
		// grows to "p3-dddd".
		name.resize(std::max<size_t>(name.size(), pid * 89 % 260), 'a' + pid % 26);
		// Multiplying by 7 leaves gaps between the ids; the expected names below divide by 7 to
		// get back to pid.
		std::string entry = std::to_string(pid * 7);
		if (pid % 2 == 0)
			exe(entry, "/usr/bin/" + name);
		else
			comm(entry, name + "\n");
	}
	listing expected;
	DIR *dir = opendir(root.c_str());
	ASSERT_NE(nullptr, dir);
	for (const struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
		// Skips "." and "..", on which stoul would throw.
		if (e->d_name[0] == '.')
			continue;
		DWORD pid = (DWORD)std::stoul(e->d_name);
		std::string name = "p" + std::to_string(pid / 7) + "-";
		name.resize(std::max<size_t>(name.size(), pid / 7 * 89 % 260), 'a' + pid / 7 % 26);
		expected.emplace_back(pid, name);
	}
	closedir(dir);
	ASSERT_EQ(3000u, expected.size()) << "precondition: the tree holds 3000 processes";

	HANDLE snapshot = snapshot_proc_tree(root.c_str());
	ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
	listing entries = walk(snapshot);
	CloseHandle(snapshot);
	// Comparing one entry at a time stops at the first difference instead of printing thousands of
	// entries.
	for (size_t i = 0; i < expected.size(); i++) {
		ASSERT_LT(i, entries.size()) << "the snapshot ends early";
		ASSERT_EQ(expected[i].first, entries[i].first) << "entry " << i;
		ASSERT_TRUE(same_bytes(expected[i].second, entries[i].second)) << "entry " << i;
	}
	EXPECT_EQ(expected.size(), entries.size());
}

TEST_F(ProcTree, OnlyNumberedEntriesThatStillHaveANameAreProcesses)
{
	comm("7", "init\n");
	dir("8");    // gone: neither executable nor command name
	dir("self"); // not processes
	// Leading digits are not enough; the whole name must be a number.
	comm("12ab", "x\n");
	comm("4294967296", "x\n"); // beyond 32 bits
	// The largest 32-bit id is still accepted.
	comm("4294967295", "top\n");
	// A numeric name on a plain file, which can hold neither exe nor comm.
	std::ofstream(root + "/55") << "a file";

	HANDLE snapshot = snapshot_proc_tree(root.c_str());
	ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
	EXPECT_EQ(sorted(listing{{7, "init"}, {4294967295u, "top"}}), sorted(walk(snapshot)));
	CloseHandle(snapshot);
}

TEST_F(ProcTree, TheSnapshotKeepsWhatItSawAndReadsAgainFromTheStart)
{
	comm("10", "first\n");
	comm("20", "second\n");
	HANDLE snapshot = snapshot_proc_tree(root.c_str());
	ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
	for (const char *gone : {"/10", "/20"})
		ASSERT_GT(std::filesystem::remove_all(root + gone), 0u);
	comm("30", "later\n");

	listing once = walk(snapshot);
	EXPECT_EQ(sorted(listing{{10, "first"}, {20, "second"}}), sorted(once));
	// Compared unsorted, so the order must repeat too.
	EXPECT_EQ(once, walk(snapshot)) << "a first read starts over";

	PROCESSENTRY32 pe;
	pe.dwSize = sizeof pe;
	EXPECT_FALSE(Process32Next(snapshot, &pe)) << "past the end stays at the end";
	pe.dwSize = sizeof pe - 1;
	EXPECT_FALSE(Process32First(snapshot, &pe)) << "a record too small is refused";
	EXPECT_TRUE(CloseHandle(snapshot));
}

TEST_F(ProcTree, ManyProcessesComeInTheDirectorysOrderEachWithItsOwnName)
{
	// Enough for several threads, with names from links and from command
	// names, and processes gone among them.
	for (int pid = 1; pid <= 5000; pid++) {
		std::string id = std::to_string(pid);
		// Tested first, so 21 is gone although 3 divides it as well.
		if (pid % 7 == 0)
			dir(id);
		else if (pid % 3 == 0)
			exe(id, "/usr/bin/exe-" + id);
		else
			comm(id, "comm-" + id + "\n");
	}
	listing expected;
	DIR *listed = opendir(root.c_str());
	ASSERT_NE(nullptr, listed);
	for (const struct dirent *entry; (entry = readdir(listed)) != nullptr;) {
		// atoi gives 0 for "." and "..", and 0 % 7 is 0, so they drop out together with the
		// processes that are gone.
		int pid = atoi(entry->d_name);
		if (pid % 7 != 0)
			expected.emplace_back(pid, (pid % 3 == 0 ? "exe-" : "comm-") +
			                                   std::string(entry->d_name));
	}
	closedir(listed);

	HANDLE snapshot = snapshot_proc_tree(root.c_str());
	ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
	EXPECT_EQ(expected, walk(snapshot));
	EXPECT_TRUE(CloseHandle(snapshot));
}

TEST_F(ProcTree, NoTreeNoSnapshot)
{
	EXPECT_EQ(INVALID_HANDLE_VALUE, snapshot_proc_tree((root + "/missing").c_str()));
	std::ofstream(root + "/file") << "x";
	EXPECT_EQ(INVALID_HANDLE_VALUE, snapshot_proc_tree((root + "/file").c_str()));
}

TEST(Formatter, StopsAt1024BytesWithItsZero)
{
	char out[1100];
	memset(out, 'x', sizeof out);
	std::string name(2000, 'n');
	// The count leaves out the ending zero. The name alone uses up the room, so nothing of the 5
	// appears.
	EXPECT_EQ(1023, wsprintfA(out, "%s%d", name.c_str(), 5));
	// Reading out as a C string also shows that the zero stands at index 1023.
	EXPECT_EQ(std::string(1023, 'n'), std::string(out));
	EXPECT_EQ('x', out[1024]) << "nothing written past 1024 bytes";
	EXPECT_EQ(7, wsprintfA(out, "%s=%d", "ab", -123));
	EXPECT_STREQ("ab=-123", out);
}

} // namespace
