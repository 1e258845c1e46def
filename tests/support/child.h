// Running a program as a child process and keeping what it wrote.
#ifndef PROCLIST_TESTS_CHILD_H
#define PROCLIST_TESTS_CHILD_H

#include <string>
#include <vector>

struct child_result {
	std::string out; // standard output, byte for byte (a regular file)
	std::string err; // standard error
	int status;      // the exit status, or 128 plus the signal that ended it
};

// Runs argv[0] (searched in PATH) with standard input from /dev/null, in the
// test's environment with each "NAME=value" of env added or replaced, and waits.
child_result run_child(const std::vector<std::string> &argv,
                       const std::vector<std::string> &env = {});

#endif
