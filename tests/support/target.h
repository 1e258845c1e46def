// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The program under test, as the test's command line names it:
//   --exe PATH           the program
//   --wine PATH          run it with this Wine (a Windows exe)
//   --wine-prefix DIR    in this prefix, which must exist
//   --record-size N      the size of the program's process record
//   --helper PATH        a program that the tests may start
//   --fd-probe PATH      a program that tells which descriptors it got
//   --injector PATH      a program that starts another with a DLL loaded
//   --fault-dll PATH     the DLL that it loads, which injects faults
//   --runner NAME        how a test that can run on several programs runs
//                        this one
//   --unbuilt skip|fail  what a program that has not been built means: with
//                        skip, the test program says so and ends with
//                        skipped_status, which ctest counts as a skip; by
//                        default its tests fail
#ifndef PROCLIST_TESTS_TARGET_H
#define PROCLIST_TESTS_TARGET_H

#include <stddef.h>

#include <string>
#include <vector>

#include "child.h"

struct target {
	std::string exe;
	std::string wine;
	std::string wine_prefix;
	size_t record_size = 0;
	std::string helper_file;
	std::string fd_probe;
	std::string injector;
	std::string fault_dll;
	std::string runner;

	// The helper that a test starts; a test that needs it fails without it.
	const std::string &helper() const;

	bool windows() const { return !wine.empty(); }
	// What ends a line on standard output: the C runtime's text mode on
	// Windows turns each line feed into a carriage return and line feed.
	std::string eol() const { return windows() ? "\r\n" : "\n"; }
	// Runs the program at exe (the target's own by default) with args.
	child_result run(const std::vector<std::string> &args = {},
	                 const std::vector<std::string> &env = {}, const std::string &exe = {},
	                 child_stdout out = child_stdout::file) const;
	// The environment that the program runs in: env, and under Wine the
	// prefix and the quiet of the tests.
	std::vector<std::string> environment(const std::vector<std::string> &env) const;
	// Runs a Windows command line through Wine's cmd.
	child_result run_cmd(const std::string &batch, const std::vector<std::string> &env) const;
};

extern target the_target;

const int skipped_status = 77;

// A Windows path for a path of this machine: Wine's Z: is its root.
std::string windows_path(const std::string &path);

#endif
