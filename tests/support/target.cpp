// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
#include "target.h"
#include "temp_dir.h"

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "linux/win32.h"

// Reads the command line into the_target, then runs the tests, which start programs through it.
// main fills this shared object before RUN_ALL_TESTS, and its methods are const, so they only read
// it. run and run_cmd each build an argument list and an environment and pass both to run_child,
// which waits for the program to end. run puts Wine in front only where windows() holds; run_cmd
// needs it always.
target the_target;

namespace {

std::vector<std::string> wine_environment(const target &t, std::vector<std::string> env)
{
	if (!t.windows())
		return env;
	// As tests/wine/env sets it for the test scripts: the build tree's
	// prefix, into which nothing is installed, and no menu entries for the
	// user.
	env.insert(env.begin(), {"WINEPREFIX=" + t.wine_prefix, "WINEARCH=win64", "WINEDEBUG=-all",
	                         "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"});
	return env;
}

} // namespace

std::vector<std::string> target::environment(const std::vector<std::string> &env) const
{
	return wine_environment(*this, env);
}

const std::string &target::helper() const
{
	// Checked on use, not in main, so tests that start no helper run without the flag.
	if (helper_file.empty())
		throw std::invalid_argument("this test starts a helper: give --helper PATH");
	return helper_file;
}

child_result target::run(const std::vector<std::string> &args, const std::vector<std::string> &env,
                         const std::string &program, child_stdout out) const
{
	std::vector<std::string> argv;
	// With args {"a"} this gives {wine, exe, "a"} under Wine and {exe, "a"} otherwise.
	if (windows())
		argv.push_back(wine);
	argv.push_back(program.empty() ? exe : program);
	argv.insert(argv.end(), args.begin(), args.end());
	return run_child(argv, wine_environment(*this, env), child_setup::none, out);
}

child_result target::run_cmd(const std::string &batch, const std::vector<std::string> &env) const
{
	// Must outlive run_child: its destructor removes the batch file that cmd reads.
	temp_dir dir;
	std::string path = dir.path + "/run.bat";
	// The unnamed stream closes at the end of this statement, so the whole batch is on disk before
	// cmd starts; binary mode keeps its line ends as given.
	std::ofstream(path, std::ios::binary) << batch;
	return run_child({wine, "cmd", "/c", windows_path(path)}, wine_environment(*this, env));
}

// Needs an absolute path: "/tmp/run.bat" becomes "Z:\tmp\run.bat".
std::string windows_path(const std::string &path)
{
	std::string windows = "Z:" + path;
	for (char &c : windows)
		if (c == '/')
			c = '\\';
	return windows;
}

int main(int argc, char **argv)
{
	// Goes first because it takes GoogleTest's own flags out of argv; the loop below reads the
	// rest as pairs of flag and value and throws on one it does not know.
	testing::InitGoogleTest(&argc, argv);
	bool skip_unbuilt = false;
	for (int i = 1; i + 1 < argc; i += 2) {
		std::string flag = argv[i], value = argv[i + 1];
		if (flag == "--exe")
			the_target.exe = value;
		else if (flag == "--wine")
			the_target.wine = value;
		else if (flag == "--wine-prefix")
			the_target.wine_prefix = value;
		else if (flag == "--record-size")
			the_target.record_size = std::stoul(value);
		else if (flag == "--helper")
			the_target.helper_file = value;
		else if (flag == "--fd-probe")
			the_target.fd_probe = value;
		else if (flag == "--injector")
			the_target.injector = value;
		else if (flag == "--fault-dll")
			the_target.fault_dll = value;
		else if (flag == "--runner")
			the_target.runner = value;
		else if (flag == "--unbuilt" && (value == "skip" || value == "fail"))
			skip_unbuilt = value == "skip";
		else
			throw std::invalid_argument("unknown flag " + flag);
	}
	// Listing the tests starts no program, so it works without --exe and before anything is built.
	bool listing_only = GTEST_FLAG_GET(list_tests);
	if (!listing_only &&
	    (the_target.exe.empty() || (the_target.windows() && the_target.wine_prefix.empty())))
		throw std::invalid_argument("usage: --exe PATH [--wine PATH --wine-prefix DIR] "
		                            "[--record-size N] [--helper PATH] [--fd-probe PATH] "
		                            "[--injector PATH --fault-dll PATH] [--runner NAME] "
		                            "[--unbuilt skip|fail]");
	if (the_target.record_size == 0)
		the_target.record_size = sizeof(PROCESSENTRY32); // the stand-in's own
	// Where the program has not been built, as when a tree holds the
	// native build alone, there is nothing to test: with --unbuilt skip,
	// ctest counts the tests as skipped; otherwise they fail.
	const std::string &unbuilt =
	        access(the_target.exe.c_str(), X_OK) != 0 ? the_target.exe
	        : the_target.injector.empty() || access(the_target.injector.c_str(), R_OK) == 0
	                ? std::string()
	                : the_target.injector;
	// unbuilt is empty when nothing is lacking; otherwise it names the exe, or the injector if
	// only that cannot be read.
	if (!listing_only && skip_unbuilt && !unbuilt.empty()) {
		printf("SKIP: %s has not been built\n", unbuilt.c_str());
		return skipped_status;
	}
	return RUN_ALL_TESTS();
}
