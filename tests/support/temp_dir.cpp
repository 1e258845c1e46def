// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

// Gives tests scratch folders and control over where they are made. temp_root reads TMPDIR afresh
// on each call, so a temp_dir made while a temp_root_in is in scope lands in that one's folder.
std::string temp_root()
{
	const char *dir = getenv("TMPDIR");
	return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string folder_of_whole_blocks(size_t block_size)
{
	const std::vector<std::string> folders = {temp_root(), "/tmp", "/var/tmp", "/dev/shm"};
	// TMPDIR's folder is tried first; an empty string means that none fits.
	for (const std::string &dir : folders) {
		struct stat st;
		if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
		    st.st_blksize == (blksize_t)block_size && access(dir.c_str(), W_OK) == 0)
			return dir;
	}
	return "";
}

temp_root_in::temp_root_in(const std::string &dir)
{
	const char *was = getenv("TMPDIR");
	if (was != nullptr)
		before = was;
	// Kept apart from before, since a TMPDIR set to nothing must be restored as empty, not unset.
	had_one = was != nullptr;
	setenv("TMPDIR", dir.c_str(), 1);
}

temp_root_in::~temp_root_in()
{
	if (had_one)
		setenv("TMPDIR", before.c_str(), 1);
	else
		unsetenv("TMPDIR");
}

temp_dir::temp_dir() : path(temp_root() + "/proclist-test-XXXXXX")
{
	// mkdtemp writes the final name over the X's in path itself.
	if (mkdtemp(path.data()) == nullptr)
		throw std::runtime_error("cannot make a folder in " + temp_root());
	// mkdtemp gives access to the owner alone, which would shut out a child running as nobody.
	chmod(path.c_str(), 0755);
}

temp_dir::~temp_dir()
{
	std::error_code ignored; // a folder that cannot go stays, and says nothing
	std::filesystem::remove_all(path, ignored);
}

std::string temp_dir::copy(const std::string &from, const std::string &name) const
{
	std::string to = path + "/" + name;
	std::ifstream in(from, std::ios::binary);
	std::ofstream(to, std::ios::binary) << in.rdbuf();
	chmod(to.c_str(), 0755);
	return to;
}
