// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// A folder of the test's own under TMPDIR, readable by every user, removed
// with all it holds when it goes out of scope.
#ifndef PROCLIST_TESTS_TEMP_DIR_H
#define PROCLIST_TESTS_TEMP_DIR_H

#include <string>

#include <stddef.h>

// Where temporary files go: TMPDIR, else /tmp.
std::string temp_root();

// The C library here buffers a file by its file system's block size: the
// first folder where a file is buffered in blocks of block_size, TMPDIR or
// one of the system's own, or none.
std::string folder_of_whole_blocks(size_t block_size);

// TMPDIR, where a program's output goes, set to a folder for as long as this
// is in scope.
class temp_root_in {
public:
	explicit temp_root_in(const std::string &dir);
	~temp_root_in();
	temp_root_in(const temp_root_in &) = delete;
	temp_root_in &operator=(const temp_root_in &) = delete;

private:
	std::string before;
	bool had_one;
};

class temp_dir {
public:
	temp_dir();
	~temp_dir();
	temp_dir(const temp_dir &) = delete;
	temp_dir &operator=(const temp_dir &) = delete;

	// A copy of the file at from, named name here, that anyone may run.
	std::string copy(const std::string &from, const std::string &name) const;

	std::string path;
};

#endif
