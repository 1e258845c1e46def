// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The fault table of faults/rows.h, each row one test, on the program that
// --runner names:
//   shipped   the exe of a release zip under Wine, started by the injector
//             with the fault DLL (--exe, --injector, --fault-dll, --wine,
//             --wine-prefix; --helper the Windows build of until-eof)
//   scripted  the program over the scripted snapshot interface, the fault
//             made a script of (--exe proclist-scripted)
//   native    the Linux build with the snapshot calls wrapped by the fault
//             layer (--exe proclist-injected; --helper until-eof)
// On Linux a fault of standard output is served by the test, through a
// system call filter; a handle that refuses every write is a descriptor
// open for reading only. Every run reports its calls, in order, as the DLL
// does, and each row holds the status, the bytes of standard output and that
// report to what it expects.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults/fault_grammar.h"
#include "faults/rows.h"
#include "support/bytes.h"
#include "support/target.h"
#include "support/temp_dir.h"

extern char **environ;

// Beside fault_row, where GoogleTest looks for it.
void PrintTo(const fault_row &row, std::ostream *os)
{
	*os << row.fault;
}

namespace {

// The start of each long name: long enough that a few dozen lines fill a
// block, short enough that Wine's path of a copy named so stays within
// MAX_PATH.
const std::string long_stem(170, 'n');
const int crowd_size = 24;

// Processes with long names, started for a test and ended with it: each
// reads its standard input, a pipe whose other end the test holds, and exits
// when it ends, as it does when the test ends, however it ends.
class crowd {
public:
	crowd() = default;
	crowd(const crowd &) = delete;
	crowd &operator=(const crowd &) = delete;
	~crowd()
	{
		if (feed >= 0)
			close(feed);
		for (pid_t pid : pids)
			waitpid(pid, nullptr, 0);
	}

	// count copies of the helper, named after a long stem and a number.
	void start(int count)
	{
		int fds[2];
		if (pipe2(fds, O_CLOEXEC) != 0)
			throw start_failed("cannot make a pipe", errno);
		feed = fds[1];
		std::string helper = the_target.helper();
		for (int i = 0; i < count; i++) {
			std::string name = long_stem + std::to_string(100 + i);
			if (the_target.windows())
				name += ".exe";
			names.push_back(name);
			std::string copy = dir.copy(helper, name);
			std::vector<std::string> argv = {copy};
			if (the_target.windows())
				argv = {the_target.wine, windows_path(copy)};
			spawn(argv, fds[0]);
		}
		close(fds[0]);
	}

	std::vector<std::string> names;

private:
	void spawn(std::vector<std::string> argv, int in)
	{
		// The test's environment, under Wine with the target's prefix.
		std::vector<std::string> env = the_target.environment({});
		for (char **e = environ; *e != nullptr; e++) {
			std::string entry = *e;
			std::string name = entry.substr(0, entry.find('=') + 1);
			bool set_here = false;
			for (const std::string &ours : the_target.environment({}))
				set_here = set_here || ours.compare(0, name.size(), name) == 0;
			if (!set_here)
				env.push_back(entry);
		}
		std::vector<char *> args, envp;
		for (std::string &a : argv)
			args.push_back(a.data());
		args.push_back(nullptr);
		for (std::string &e : env)
			envp.push_back(e.data());
		envp.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, in, 0);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addclosefrom_np(&actions, 3);
		pid_t pid;
		int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
		posix_spawn_file_actions_destroy(&actions);
		if (err != 0)
			throw start_failed("cannot start " + argv[0], err);
		pids.push_back(pid);
	}

	temp_dir dir;
	int feed = -1;
	std::vector<pid_t> pids;
};

struct fault_run {
	child_result result;
	std::vector<std::string> calls; // the report, each line without its tag
};

// The report's lines, each of which must carry one of the tags.
std::vector<std::string> report_of(const std::string &err, const std::vector<std::string> &tags)
{
	std::vector<std::string> calls;
	for (const std::string &line : split_lines(err, "\n")) {
		bool tagged = false;
		for (const std::string &tag : tags) {
			if (line.compare(0, tag.size(), tag) == 0) {
				calls.push_back(tag == "scripted: " ? line
				                                    : line.substr(tag.size()));
				tagged = true;
			}
		}
		EXPECT_TRUE(tagged) << "on standard error: " << testing::PrintToString(line);
	}
	return calls;
}

asked_fault fault_of(const fault_row &row)
{
	asked_fault asked;
	if (!parse_fault(row.fault, &asked))
		throw std::invalid_argument(std::string("no fault: ") + row.fault);
	return asked;
}

// The errno by which Linux reports a Windows error of a write.
int linux_error(uint32_t windows_error)
{
	switch (windows_error) {
	case 112: // ERROR_DISK_FULL
		return ENOSPC;
	case 232: // ERROR_NO_DATA
	case 233: // ERROR_PIPE_NOT_CONNECTED
		return EPIPE;
	default:
		return EIO;
	}
}

// Runs argv on Linux with the fault's standard output, as child_stdout and
// a write_fault give it: a handle that refuses every write from the first
// is a descriptor open for reading only.
child_result run_linux(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                       const asked_fault &asked)
{
	if (asked.kind == fault_kind::broken && asked.n == 0 && asked.error == 5)
		return run_child(argv, env, child_setup::none, child_stdout::read_only);
	if (asked.kind != fault_kind::write && asked.kind != fault_kind::broken)
		return run_child(argv, env);
	write_fault fault = {asked.n, linux_error(asked.error), asked.error,
	                     asked.kind == fault_kind::broken};
	return run_child(argv, env, child_setup::none, child_stdout::file, &fault);
}

std::string hex_of(const std::string &name)
{
	std::string hex;
	char digits[3];
	for (unsigned char c : name) {
		snprintf(digits, sizeof digits, "%02x", c);
		hex += digits;
	}
	return hex;
}

// The scripted interface's report in the DLL's words.
std::vector<std::string> as_fault_report(const std::vector<std::string> &calls, bool fails)
{
	std::vector<std::string> report;
	for (const std::string &call : calls) {
		if (call.compare(0, 10, "scripted: ") != 0) {
			report.push_back(call);
			continue;
		}
		std::string what = call.substr(10, call.find(' ', 10) - 10);
		size_t arrow = call.find(" -> ");
		if (what == "snapshot")
			report.push_back(fails ? "snapshot -> failed" : "snapshot -> ok");
		else if (what == "close")
			report.push_back("close");
		else
			report.push_back(what + call.substr(arrow));
	}
	return report;
}

fault_run run_scripted(const fault_row &row, bool long_listing)
{
	asked_fault asked = fault_of(row);
	std::vector<std::string> entries = {
	        "4:" + hex_of("System"), "348:" + hex_of("smss.exe"), "412:" + hex_of("csrss.exe"),
	        "488:" + hex_of("wininit.exe"), "512:" + hex_of("services.exe")};
	for (int i = 0; long_listing && i < crowd_size; i++)
		entries.push_back(std::to_string(2000 + i) + ":" +
		                  hex_of(long_stem + std::to_string(100 + i)));
	std::string script;
	size_t listed = asked.kind == fault_kind::first  ? 0
	                : asked.kind == fault_kind::next ? asked.n
	                                                 : entries.size();
	if (listed > entries.size())
		throw std::invalid_argument("the script has too few entries for the fault");
	for (size_t i = 0; i < listed; i++)
		script += (i > 0 ? " " : "") + entries[i];
	if (asked.kind == fault_kind::first || asked.kind == fault_kind::next)
		script += " !" + std::to_string(asked.error);
	if (asked.kind == fault_kind::snapshot)
		script = "fail";
	fault_run run{run_linux({the_target.exe}, {"PROCLIST_SCRIPT=" + script}, asked), {}};
	run.calls = as_fault_report(report_of(run.result.err, {"scripted: ", "fault: "}),
	                            asked.kind == fault_kind::snapshot);
	return run;
}

fault_run run_native(const fault_row &row)
{
	std::string env = std::string("PROCLIST_FAULT=") + row.fault;
	fault_run run{run_linux({the_target.exe}, {env}, fault_of(row)), {}};
	run.calls = report_of(run.result.err, {"fault: "});
	return run;
}

fault_run run_shipped(const char *fault)
{
	std::vector<std::string> argv = {the_target.wine, the_target.injector,
	                                 windows_path(the_target.fault_dll),
	                                 windows_path(the_target.exe)};
	std::vector<std::string> env =
	        the_target.environment({std::string("PROCLIST_FAULT=") + fault});
	fault_run run{run_child(argv, env), {}};
	run.calls = report_of(run.result.err, {"fault: "});
	return run;
}

fault_run run_row(const fault_row &row)
{
	if (the_target.runner == "scripted")
		return run_scripted(row, row.fails_mid_walk);
	if (the_target.runner == "native")
		return run_native(row);
	if (the_target.runner == "shipped")
		return run_shipped(row.fault);
	throw std::invalid_argument("--runner is shipped, scripted or native");
}

// Whether every one of names has a line in a listing.
bool lists_all(const std::string &out, const std::vector<std::string> &names)
{
	for (const std::string &name : names)
		if (out.find(name_label + name + hyphens) == std::string::npos)
			return false;
	return true;
}

// Waits, 60 seconds at most, until the crowd is listed: Wine takes a while
// to start a process.
void wait_until_listed(const crowd &c)
{
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	for (;;) {
		fault_row none = fault_rows[0];
		fault_run run =
		        the_target.runner == "shipped" ? run_shipped("none") : run_native(none);
		if (lists_all(run.result.out, c.names))
			return;
		if (std::chrono::steady_clock::now() > until)
			throw std::runtime_error("the crowd was not listed within 60 seconds");
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
}

// Whether out is whole lines in the line form, then the start of one.
bool lines_then_start_of_one(const std::string &out, const std::string &eol)
{
	std::vector<std::string> lines = split_lines(out, eol);
	bool ends_whole = out.size() >= eol.size() &&
	                  out.compare(out.size() - eol.size(), eol.size(), eol) == 0;
	for (size_t i = 0; i < lines.size(); i++) {
		std::string name, id;
		if (parse_process_line(lines[i], &name, &id))
			continue;
		// A cut line: its label, or as much of it as there is.
		bool last = i + 1 == lines.size() && !ends_whole;
		size_t n = std::min(lines[i].size(), name_label.size());
		if (!last || lines[i].compare(0, n, name_label, 0, n) != 0)
			return false;
	}
	return true;
}

// Holds a run to its row.
void check_run(const fault_row &row, const fault_run &run)
{
	const std::string eol = the_target.eol();
	const child_result &r = run.result;
	std::string report;
	for (const std::string &call : run.calls)
		report += "\n  " + call;
	SCOPED_TRACE("the report:" + report);
	EXPECT_EQ(row.status, r.status);

	std::vector<std::string> snapshot_calls;
	size_t last_read = 0, first_failed_write = SIZE_MAX;
	for (size_t i = 0; i < run.calls.size(); i++) {
		const std::string &call = run.calls[i];
		if (call.compare(0, 6, "write ") != 0) {
			snapshot_calls.push_back(call);
			if (call.compare(0, 5, "first") == 0 || call.compare(0, 4, "next") == 0)
				last_read = i;
		} else if (call.find(" failed") != std::string::npos &&
		           first_failed_write == SIZE_MAX) {
			first_failed_write = i;
		}
	}

	size_t entries = 0;
	if (row.walk_end == 0) {
		ASSERT_EQ(1u, snapshot_calls.size()) << "nothing after a failed snapshot";
		EXPECT_EQ(0u, snapshot_calls[0].find("snapshot -> failed"));
	} else {
		// The snapshot, the reads, each but the last giving an entry,
		// and one release, after the last read.
		ASSERT_GE(snapshot_calls.size(), 3u);
		EXPECT_EQ("snapshot -> ok", snapshot_calls.front());
		EXPECT_EQ("close", snapshot_calls.back()) << "the release, after the last read";
		for (size_t i = 1; i + 1 < snapshot_calls.size(); i++) {
			const std::string &read = snapshot_calls[i];
			std::string which = i == 1 ? "first" : "next";
			bool last = i + 2 == snapshot_calls.size();
			EXPECT_EQ(which + (last ? " -> 0 error=" + std::to_string(row.walk_end)
			                        : " -> 1"),
			          read);
		}
		entries = snapshot_calls.size() - 3;
	}

	switch (row.out) {
	case expected_out::message:
		EXPECT_TRUE(same_bytes(snapshot_failed.substr(0, snapshot_failed.size() - 1) + eol,
		                       r.out));
		break;
	case expected_out::lines:
		EXPECT_EQ(row.count, entries) << "entries read";
		[[fallthrough]];
	case expected_out::every_line:
		EXPECT_EQ(entries, split_lines(r.out, eol).size()) << "a line for each entry";
		EXPECT_TRUE(r.out.empty() || lines_then_start_of_one(r.out, eol));
		EXPECT_TRUE(r.out.empty() ||
		            r.out.compare(r.out.size() - eol.size(), eol.size(), eol) == 0);
		break;
	case expected_out::bytes:
		EXPECT_EQ(row.count, r.out.size()) << "bytes on standard output";
		EXPECT_TRUE(lines_then_start_of_one(r.out, eol));
		break;
	}
	if (row.fails_mid_walk) {
		EXPECT_LT(first_failed_write, last_read) << "a write failed before the last read";
		EXPECT_GT(r.out.size(), 0u);
	}
}

class Faults : public testing::TestWithParam<fault_row> {};

// The C runtime's block of a file under Wine, and the one that a mid-walk
// row is made for.
const size_t block_size = 4096;

TEST_P(Faults, EachFaultEndsAsItsRowSays)
{
	const fault_row &row = GetParam();
	// On Linux the C library buffers a file by its file system's block.
	std::string folder =
	        the_target.windows() ? temp_root() : folder_of_whole_blocks(block_size);
	if (folder.empty())
		GTEST_SKIP() << "no folder here (TMPDIR, /tmp, /var/tmp, /dev/shm) whose files "
		             << "are buffered in blocks of " << block_size << " bytes";
	temp_root_in output_folder(folder);
	crowd helpers;
	if (row.fails_mid_walk && the_target.runner != "scripted") {
		helpers.start(crowd_size);
		wait_until_listed(helpers);
	}
	fault_run run = run_row(row);
	if (run.result.refused)
		GTEST_SKIP() << "this machine cannot serve the fault: " << run.result.err;
	check_run(row, run);
}

// Where a fault is injected: the scripted interface takes none but its script.
TEST(Faults, AnUnknownFaultIsRefusedNeverTakenForNone)
{
	for (const char *fault : {"nonesuch", "next:2", "next:2:5x", "write:4294967296:1",
	                          "snapshot:", " none", "first:18:", "NONE"}) {
		SCOPED_TRACE(fault);
		fault_run run;
		if (the_target.runner == "shipped") {
			run = run_shipped(fault);
		} else {
			run.result = run_child({the_target.exe},
			                       {std::string("PROCLIST_FAULT=") + fault});
			run.calls = report_of(run.result.err, {"fault: "});
		}
		EXPECT_EQ(fault_refused, run.result.status);
		EXPECT_TRUE(same_bytes("", run.result.out));
		ASSERT_EQ(1u, run.calls.size());
		EXPECT_EQ(0u, run.calls[0].find("refused: "));
	}
}

TEST(WindowsCaller, SeesEachStatusThroughIfErrorlevel)
{
	// A batch file tells -1 from 0 and 1 as cmd sees them.
	std::string command = "\"" + windows_path(the_target.injector) + "\" \"" +
	                      windows_path(the_target.fault_dll) + "\" \"" +
	                      windows_path(the_target.exe) + "\" > nul 2> nul\r\n";
	std::string show = "if errorlevel 1 (echo %ERRORLEVEL% failed) else if errorlevel 0 "
	                   "(echo %ERRORLEVEL% listed) else (echo %ERRORLEVEL% no snapshot)\r\n";
	struct status_case {
		const char *fault;
		const char *seen;
	};
	const status_case cases[] = {
	        {"none", "0 listed"},        {"snapshot:8", "-1 no snapshot"},
	        {"first:998", "1 failed"},   {"next:2:5", "1 failed"},
	        {"write:0:112", "1 failed"}, {"broken:0:232", "1 failed"},
	        {"broken:0:5", "0 listed"},
	};
	std::string batch = "@echo off\r\n", expected;
	for (const status_case &c : cases) {
		batch += std::string("set PROCLIST_FAULT=") + c.fault + "\r\n" + command + show;
		expected += std::string(c.seen) + "\r\n";
	}
	child_result result = the_target.run_cmd(batch, {});
	EXPECT_TRUE(same_bytes(expected, result.out))
	        << "Wine ended with " << result.status << ", saying: " << result.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults, testing::ValuesIn(fault_rows),
                         [](const testing::TestParamInfo<fault_row> &info) {
	                         return std::string(info.param.name);
                         });

} // namespace
