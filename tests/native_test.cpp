// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The native program on this machine's own /proc: real processes, with the
// names, the owners, the churn and the pipes it meets on a Linux machine.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/target.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

struct listed_process {
	std::string name;
	long long id;
};

// Every line of a run's listing, each of which must have the line form. The
// tool writes nothing but standard output.
std::vector<listed_process> parse_listing(const child_result &result)
{
	EXPECT_TRUE(same_bytes("", result.err)) << "on standard error";
	const std::string &out = result.out;
	std::vector<listed_process> listed;
	EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line ends";
	for (const std::string &line : split_lines(out, "\n")) {
		std::string name, id;
		EXPECT_TRUE(parse_process_line(line, &name, &id))
		        << "not a process line: " << testing::PrintToString(line);
		listed.push_back({name, std::stoll(id)});
	}
	return listed;
}

// The names listed for each id; every id must be listed once at most.
std::map<long long, std::string> names_by_id(const std::vector<listed_process> &listed)
{
	std::map<long long, std::string> names;
	for (const listed_process &p : listed)
		EXPECT_TRUE(names.emplace(p.id, p.name).second) << "id " << p.id << " listed twice";
	return names;
}

std::string base_name(const std::string &path)
{
	return path.substr(path.rfind('/') + 1);
}

// Processes started for a test, killed and reaped when it ends. Each one
// dies with the test, too, however the test ends: the helper and the forked
// children take a death signal and give up at once if the test has gone
// already. A start that fails throws, which fails the test at once; only a
// process whose start succeeded is ever recorded, and so ever signalled.
class started_processes {
public:
	started_processes() = default;
	started_processes(const started_processes &) = delete;
	started_processes &operator=(const started_processes &) = delete;

	~started_processes()
	{
		for (pid_t pid : pids) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}

	// Runs the helper at path, which is told the test's id to die with, with
	// /dev/null for its standard input, output and error. posix_spawn
	// returns once the child runs its own image.
	pid_t start(const std::string &path)
	{
		std::string parent = std::to_string(getpid());
		char *argv[] = {const_cast<char *>(path.c_str()), parent.data(), nullptr};
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		for (int fd = 0; fd <= 2; fd++)
			posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
		posix_spawn_file_actions_addclosefrom_np(&actions, 3);
		pid_t pid;
		int err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
		posix_spawn_file_actions_destroy(&actions);
		if (err != 0)
			throw start_failed("cannot start " + path, err);
		pids.push_back(pid);
		return pid;
	}

	// A child of the test that waits, without an image of its own.
	pid_t fork_idle()
	{
		pid_t parent = getpid();
		pid_t pid = fork();
		if (pid < 0)
			throw start_failed("cannot fork", errno);
		if (pid == 0) {
			if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
				_exit(1);
			int null = open("/dev/null", O_RDWR);
			for (int fd = 0; fd <= 2; fd++)
				dup2(null, fd);
			close_range(3, ~0U, 0);
			for (;;)
				pause();
		}
		pids.push_back(pid);
		return pid;
	}

	// A child that takes name as its command name and exits, and stays a
	// zombie, without an executable to show, until the test reaps it.
	pid_t zombie(const char *name)
	{
		pid_t pid = fork();
		if (pid < 0)
			throw start_failed("cannot fork", errno);
		if (pid == 0) {
			prctl(PR_SET_NAME, name, 0, 0, 0);
			_exit(0);
		}
		pids.push_back(pid);
		siginfo_t info;
		waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT);
		return pid;
	}

private:
	std::vector<pid_t> pids;
};

TEST(Listing, ShowsAStartedProcessAndItselfInProcOrderAndEndsWithZero)
{
	temp_dir dir;
	started_processes started;
	pid_t idle = started.start(dir.copy(the_target.helper(), "listed-by-proclist"));

	child_result result = the_target.run();
	EXPECT_EQ(0, result.status);
	std::vector<listed_process> listed = parse_listing(result);
	std::map<long long, std::string> names = names_by_id(listed);
	EXPECT_EQ("listed-by-proclist", names[idle]);
	EXPECT_EQ(base_name(the_target.exe), names[result.pid]);
	for (size_t i = 1; i < listed.size(); i++)
		EXPECT_LT(listed[i - 1].id, listed[i].id) << "in the order of /proc";
}

TEST(Listing, HostileNamesGetOneLineEachAndForgeNothing)
{
	struct name_case {
		const char *what;
		std::string file_name;
		std::string listed; // as it must be listed
	};
	const std::vector<name_case> cases = {
	        {"line feed", "line\nfeed", "line?feed"},
	        {"carriage return", "carriage\rreturn", "carriage?return"},
	        {"escape sequence", "esc\x1b[31mred\x1b[0m", "esc?[31mred?[0m"},
	        {"bell", "bel\x07", "bel?"},
	        {"a UTF-8 C1 control, one ? for its two bytes", "csi\xC2\x9BK", "csi?K"},
	        {"the first and last C1 control", "\xC2\x80\xC2\x9F", "??"},
	        {"bytes near C1 that are none", "\xC2\xA0\xC3\x9B\x9B\xC2\xC2\x9B\xC2",
	         "\xC2\xA0\xC3\x9B\x9B\xC2?\xC2"},
	        {"ISO-8859-1 with 0x9B", "caf\xE9\x9BK", "caf\xE9\x9BK"},
	        {"the decoder's: U+202E and U+2066", "exe.\xE2\x80\xAEtxt\xE2\x81\xA6",
	         "exe.\xE2\x80\xAEtxt\xE2\x81\xA6"},
	        {"conversions", "%n%s%d", "%n%s%d"},
	        {"not UTF-8", "\xFF\xFE\xC3(\x80", "\xFF\xFE\xC3(\x80"},
	        {"double-byte GBK", "\xBD\xF8\xB3\xCC\xB1\xED", "\xBD\xF8\xB3\xCC\xB1\xED"},
	        {"255 bytes", std::string(200, 'n') + std::string(55, 'x'),
	         std::string(200, 'n') + std::string(55, 'x')},
	        {"a whole forged line", "x\n" + name_label + "init" + hyphens + id_label + "1",
	         "x?" + name_label + "init" + hyphens + id_label + "1"},
	};
	temp_dir dir;
	started_processes started;
	std::vector<pid_t> pids;
	for (const name_case &c : cases)
		pids.push_back(started.start(dir.copy(the_target.helper(), c.file_name)));
	// The kernel's command name, where no executable can be shown.
	pid_t zombie = started.zombie("\x1b[2K\r\nforged\x7f\xC2\x9B");

	child_result result = the_target.run();
	EXPECT_EQ(0, result.status);
	std::map<long long, std::string> names = names_by_id(parse_listing(result));
	for (size_t i = 0; i < cases.size(); i++) {
		SCOPED_TRACE(cases[i].what);
		EXPECT_TRUE(same_bytes(cases[i].listed, names[pids[i]]));
	}
	EXPECT_TRUE(same_bytes("?[2K??forged??", names[zombie]));
}

// Processes that start and are reaped, one after another, on a thread of
// its own, from its construction until it goes out of scope, which stops and
// joins the thread however the test ends.
class churn {
public:
	churn() : thread([this] { run(); }) {}
	~churn()
	{
		stop = true;
		thread.join();
	}

	std::atomic<long> churned{0};
	std::atomic<bool> fork_failed{false};

private:
	void run()
	{
		while (!stop) {
			pid_t pid = fork();
			if (pid < 0) {
				fork_failed = true;
				return;
			}
			if (pid == 0)
				_exit(0);
			waitpid(pid, nullptr, 0);
			churned++;
		}
	}

	std::atomic<bool> stop{false};
	std::thread thread; // last, so that it starts once the rest is there
};

TEST(Listing, StaysWholeWhileProcessesComeAndGo)
{
	churn churning;
	while (churning.churned == 0 && !churning.fork_failed)
		std::this_thread::yield();

	auto start = std::chrono::steady_clock::now();
	for (int run = 0; run < 200 && !testing::Test::HasFailure(); run++) {
		child_result result = the_target.run();
		ASSERT_EQ(0, result.status) << "run " << run << ": " << result.err;
		names_by_id(parse_listing(result));
	}
	double seconds =
	        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	ASSERT_FALSE(churning.fork_failed) << "precondition: processes came and went throughout";
	RecordProperty("processes_per_second", std::to_string((long)(churning.churned / seconds)));
}

TEST(Privileges, WithoutThemOthersGoByCommandNameAndItselfByItsExecutable)
{
	temp_dir dir; // a copy that nobody can run, too
	std::string exe = dir.copy(the_target.exe, "proclist");
	started_processes started;
	long long other = 1;
	std::string other_name;
	if (getuid() == 0) {
		// The kernel takes the command name from the file's name at exec,
		// so the name is there as soon as the process runs.
		other = started.start(dir.copy(the_target.helper(), "\t\x7fhidden"));
		other_name = "??hidden";
	} else {
		struct stat st;
		if (stat("/proc/1", &st) != 0 || st.st_uid == getuid())
			GTEST_SKIP() << "no process of another user to look at";
		std::ifstream comm("/proc/1/comm", std::ios::binary);
		std::getline(comm, other_name);
	}

	child_result result = run_child({exe}, {}, child_setup::drop_privileges);
	if (result.refused)
		GTEST_SKIP() << "cannot run as nobody here: " << result.err;
	EXPECT_EQ(0, result.status);
	std::map<long long, std::string> names = names_by_id(parse_listing(result));
	EXPECT_EQ("proclist", names[result.pid]);
	EXPECT_TRUE(same_bytes(other_name, names[other]));
}

TEST(NoProc, WritesTheFailureMessageAloneAndEndsWithMinusOne)
{
	struct proc_case {
		const char *what;
		child_setup setup;
	};
	const std::vector<proc_case> cases = {
	        {"/proc cannot be read", child_setup::cover_proc},
	        {"no process file system on /proc", child_setup::empty_proc},
	};
	temp_dir dir;
	std::string exe = dir.copy(the_target.exe, "proclist");
	std::string refused;
	for (const proc_case &c : cases) {
		SCOPED_TRACE(c.what);
		child_result result = run_child({exe}, {}, c.setup);
		if (result.refused) {
			refused += std::string(refused.empty() ? "" : "; ") + c.what + " (" +
			           result.err + ")";
			continue;
		}
		EXPECT_TRUE(same_bytes(snapshot_failed, result.out));
		EXPECT_TRUE(same_bytes("", result.err)) << "on standard error";
		EXPECT_EQ(255, result.status) << "-1, as a POSIX parent sees it";
	}
	if (!refused.empty())
		GTEST_SKIP() << "refused here: " << refused;
}

TEST(ClosedOutput, NothingTheProgramOpensBecomesStandardOutput)
{
	// Whether strace can run here, asked of it alone: a status of the traced
	// program's own is no reason to skip.
	child_result probe = run_child({"strace", "-f", "-qq", "-o", "/dev/null", "true"});
	if (probe.status != 0)
		GTEST_SKIP() << "strace cannot run here: " << probe.err;

	temp_dir dir;
	std::string log = dir.path + "/trace";
	// The shell closes descriptor 1 and becomes the program, which strace
	// follows from its start.
	child_result result =
	        run_child({"strace", "-o", log, "-e", "trace=open,openat,dup,dup2,dup3,fcntl", "sh",
	                   "-c", "exec \"$0\" >&-", the_target.exe});
	ASSERT_EQ(0, result.status) << result.err;

	std::ifstream trace(log);
	std::string line;
	int calls = 0;
	for (; std::getline(trace, line); calls++) {
		if (line.size() < 4 || line.compare(line.size() - 4, 4, " = 1") != 0)
			continue;
		// The loader's own files, closed again before the program runs,
		// and a placeholder that nothing can be written to.
		bool loader = line.find("ld.so.cache\"") != std::string::npos ||
		              line.find(".so.") != std::string::npos;
		bool placeholder = line.find("\"/dev/null\", O_RDONLY") != std::string::npos;
		EXPECT_TRUE(loader || placeholder) << line;
	}
	ASSERT_GT(calls, 0) << "strace recorded the run";
}

// The lines of a listing that are about the given processes, in its order.
std::string lines_about(const std::string &out, const std::set<long long> &ids)
{
	std::string kept;
	for (const std::string &line : split_lines(out, "\n")) {
		std::string name, id;
		if (parse_process_line(line, &name, &id) && ids.count(std::stoll(id)) != 0)
			kept += line + "\n";
	}
	return kept;
}

// Idle processes, each started under a name of its own, prefix and a number,
// a hard link of the helper.
std::set<long long> start_crowd(started_processes &started, const temp_dir &dir, int count,
                                const std::string &prefix = "crowd-")
{
	std::string helper = dir.copy(the_target.helper(), "crowd");
	std::set<long long> ids;
	for (int i = 0; i < count; i++) {
		std::string name = dir.path + "/" + prefix + std::to_string(i);
		EXPECT_EQ(0, link(helper.c_str(), name.c_str()));
		ids.insert(started.start(name));
	}
	return ids;
}

TEST(Exit, AWriteLostOnceAmidTheListingEndsWithOne)
{
	// Processes enough, with names long enough, that the listing goes out
	// in several blocks, of which only the first is lost.
	temp_dir dir;
	started_processes started;
	std::set<long long> crowd = start_crowd(started, dir, 40, std::string(200, 'w'));
	child_result whole = the_target.run();
	ASSERT_EQ(0, whole.status) << whole.err;
	std::string first_line = whole.out.substr(0, whole.out.find('\n') + 1);

	child_result result = the_target.run({}, {}, {}, child_stdout::eio_once);
	if (result.refused)
		GTEST_SKIP() << "no system call filter here: " << result.err;
	EXPECT_EQ(1, result.status);
	EXPECT_TRUE(same_bytes("", result.err)) << "on standard error";
	// The first block, which begins with the first process, is what was
	// lost, and the crowd, which comes last, reached the file whole.
	EXPECT_EQ(std::string::npos, result.out.find(first_line))
	        << "the first process's line reached the file: " << first_line;
	EXPECT_EQ(crowd.size(), split_lines(lines_about(result.out, crowd), "\n").size())
	        << "every process of the crowd, in the later blocks";
}

// A setup step that fails for a slip of its own (here a mount option that no
// kernel takes) fails the test and names the step and the error; only the
// machine's refusals skip.
TEST(Harness, ASetupStepThatSlipsIsAFailureNotARefusal)
{
	child_result result{};
	try {
		result = run_child({"true"}, {}, child_setup::misspelt_mount);
	} catch (const std::runtime_error &e) {
		EXPECT_NE(nullptr, strstr(e.what(), "mounting over /proc: Invalid argument"))
		        << e.what();
		return;
	}
	EXPECT_TRUE(result.refused) << "the program ran with a mount option that is none";
	EXPECT_EQ(nullptr, strstr(result.err.c_str(), "mounting over /proc"))
	        << "the slip was taken for a refusal: " << result.err;
	GTEST_SKIP() << "no private mount namespace here: " << result.err;
}

TEST(Harness, TheProgramStartsWithTheDescriptorsItIsGivenAlone)
{
	struct fds_case {
		const char *what;
		child_stdout out;
		const char *fds; // as the probe lists them
	};
	const std::vector<fds_case> cases = {
	        {"a file", child_stdout::file, "0 1 2"},
	        {"a full disk", child_stdout::full, "0 1 2"},
	        {"open for reading only", child_stdout::read_only, "0 1 2"},
	        {"no standard output", child_stdout::closed, "0 2"},
	        {"one write lost", child_stdout::eio_once, "0 1 2"}, // last: it may be refused
	};
	ASSERT_FALSE(the_target.fd_probe.empty()) << "give --fd-probe PATH";
	for (const fds_case &c : cases) {
		SCOPED_TRACE(c.what);
		child_result result =
		        run_child({the_target.fd_probe}, {}, child_setup::none, c.out);
		if (c.out == child_stdout::eio_once && result.refused)
			GTEST_SKIP() << "no system call filter here: " << result.err;
		EXPECT_EQ(0, result.status);
		EXPECT_EQ(c.fds, result.err);
	}
}

// The status 125 that the child gives where its setup is refused is a status
// that any program may give: a program that ran and ended so is no refusal,
// and its test must not skip.
TEST(Harness, AProgramThatEndsWithTheRefusalStatusIsNotARefusal)
{
	std::string refused;
	for (child_setup setup : {child_setup::none, child_setup::drop_privileges}) {
		child_result result = run_child({"sh", "-c", "echo ran; exit 125"}, {}, setup);
		// Where nobody cannot be had, the program never ran.
		if (setup == child_setup::drop_privileges && result.refused &&
		    result.err.find("becoming nobody") != std::string::npos) {
			refused = result.err;
			continue;
		}
		EXPECT_FALSE(result.refused) << result.err;
		EXPECT_EQ(125, result.status);
		EXPECT_TRUE(same_bytes("ran\n", result.out));
	}
	if (!refused.empty())
		GTEST_SKIP() << "cannot run as nobody here: " << refused;
}

TEST(Pipe, AReaderThatLeavesEndsTheRunAtOnce)
{
	// Enough processes that the listing cannot all wait in the pipe.
	started_processes crowd;
	for (int i = 0; i < 2000; i++)
		crowd.fork_idle();

	// The program gets the pipe's writing end as its standard output, and
	// nothing else of the test's but standard error.
	int pipe_fds[2];
	ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC)) << strerror(errno);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
	posix_spawn_file_actions_addclosefrom_np(&actions, 3);
	char *argv[] = {const_cast<char *>(the_target.exe.c_str()), nullptr};
	pid_t pid;
	int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	close(pipe_fds[1]);
	if (err != 0) {
		close(pipe_fds[0]);
		FAIL() << "cannot start " << argv[0] << ": " << strerror(err);
	}

	char first = 0;
	EXPECT_EQ(1, read(pipe_fds[0], &first, 1));
	EXPECT_EQ('\xBD', first);
	close(pipe_fds[0]);

	int status = 0;
	pid_t ended = 0;
	for (int waited_ms = 0; ended == 0 && waited_ms < 20000; waited_ms += 10) {
		ended = waitpid(pid, &status, WNOHANG);
		if (ended == 0)
			usleep(10000);
	}
	if (ended == 0) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		FAIL() << "still running 20 s after its reader left";
	}
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
}

// The first CPU that this process may run on.
int first_cpu()
{
	cpu_set_t cpus;
	if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
		return 0;
	int cpu = 0;
	while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &cpus))
		cpu++;
	return cpu;
}

TEST(Threads, ListTheSameLinesInTheSameOrderAsOneCpu)
{
	temp_dir dir;
	started_processes started;
	// Enough that a listing is gathered by several threads.
	std::set<long long> crowd = start_crowd(started, dir, 1000);

	child_result all_cpus = the_target.run();
	child_result one_cpu =
	        run_child({"taskset", "-c", std::to_string(first_cpu()), the_target.exe});
	EXPECT_EQ(0, all_cpus.status) << all_cpus.err;
	EXPECT_EQ(0, one_cpu.status) << one_cpu.err;
	std::string lines = lines_about(all_cpus.out, crowd);
	EXPECT_EQ(crowd.size(), split_lines(lines, "\n").size()) << "every process of the crowd";
	EXPECT_TRUE(same_bytes(lines_about(one_cpu.out, crowd), lines));
}

TEST(Threads, ThoseThatCannotStartLoseNothing)
{
	temp_dir dir; // a copy that nobody can run, too
	std::string exe = dir.copy(the_target.exe, "proclist");
	started_processes started;
	std::set<long long> crowd = start_crowd(started, dir, 1000);

	// No room for one more process or thread of the user that runs it; nor
	// for the thread that the leak checker of a sanitized build needs at
	// exit, so it is left out there, and every other option kept.
	const char *asan_options = getenv("ASAN_OPTIONS");
	std::string no_leak_check = std::string("ASAN_OPTIONS=") +
	                            (asan_options != nullptr ? asan_options : "") +
	                            ":detect_leaks=0";
	child_result refused = run_child({"prlimit", "--nproc=1", exe}, {no_leak_check},
	                                 child_setup::drop_privileges);
	child_result unlimited = run_child({exe}, {}, child_setup::drop_privileges);
	// Root is held by no such limit: only nobody can show it.
	if (refused.refused || unlimited.refused)
		GTEST_SKIP() << "cannot run as nobody here: " << refused.err;
	EXPECT_EQ(0, refused.status) << refused.err;
	std::string lines = lines_about(refused.out, crowd);
	EXPECT_EQ(crowd.size(), split_lines(lines, "\n").size()) << "every process of the crowd";
	EXPECT_TRUE(same_bytes(lines_about(unlimited.out, crowd), lines));
}

TEST(Listing, AnExecutableDeletedWhileItRunsGoesByItsFileName)
{
	struct deleted_case {
		const char *what;
		const char *file_name;
		bool deleted;
	};
	const deleted_case cases[] = {
	        {"deleted", "upgraded-daemon", true},
	        {"named as if deleted", "kept (deleted)", false},
	        {"named as if deleted, and deleted", "gone (deleted)", true},
	};
	temp_dir dir;
	started_processes started;
	std::vector<pid_t> pids;
	for (const deleted_case &c : cases) {
		std::string path = dir.copy(the_target.helper(), c.file_name);
		pids.push_back(started.start(path));
		if (c.deleted) {
			EXPECT_EQ(0, unlink(path.c_str()));
		}
	}

	child_result result = the_target.run();
	EXPECT_EQ(0, result.status);
	std::map<long long, std::string> names = names_by_id(parse_listing(result));
	for (size_t i = 0; i < pids.size(); i++) {
		SCOPED_TRACE(cases[i].what);
		EXPECT_TRUE(same_bytes(cases[i].file_name, names[pids[i]]));
	}
}

} // namespace
