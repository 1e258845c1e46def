// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

std::string temp_root()
{
	const char *dir = getenv("TMPDIR");
	// An empty TMPDIR counts as unset, or folders would land in the root directory.
	return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

temp_dir::temp_dir() : path(temp_root() + "/proclist-test-XXXXXX")
{
	// Replaces the six X's in place, so path then holds the real name.
	if (mkdtemp(path.data()) == nullptr)
		throw std::runtime_error("cannot make a folder in " + temp_root());
	// mkdtemp gives mode 0700, which would shut out a child running as nobody.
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
	// The unnamed stream closes here, so the copy is complete before it can be run.
	std::ofstream(to, std::ios::binary) << in.rdbuf();
	chmod(to.c_str(), 0755);
	return to;
}
