// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// A folder of the test's own under TMPDIR, readable by every user, removed
// with all it holds when it goes out of scope.
#ifndef PROCLIST_TESTS_TEMP_DIR_H
#define PROCLIST_TESTS_TEMP_DIR_H

#include <string>

// Where temporary files go: TMPDIR, else /tmp.
std::string temp_root();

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
