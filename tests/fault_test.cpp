// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The stand-in's snapshot while its calls fail: each call of those in
// faults/calls.def fails in turn, at each of its uses that a small process
// tree needs, with each error that matters. Every run must end in the
// outcome that calls.def gives for that call, and none may crash, leak (the
// sanitizers' build looks at memory, this test at descriptors), list a part
// of the tree as if it were the whole, or give a process another's name.

#include <dirent.h>
#include <sched.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "faults/injected_calls.h"
#include "faults/outcomes.h"
#include "linux/proc_gather.h"
#include "linux/proc_snapshot.h"
#include "support/temp_dir.h"
#include "support/walk.h"

// Beside call_case, where GoogleTest looks for it.
void PrintTo(const call_case &c, std::ostream *os)
{
	*os << c.name;
}

namespace {

const int errors[] = {EIO, ENOMEM, EMFILE, EACCES, ENOENT, EINTR, ESRCH, EPERM};

// How many descriptors this process has open.
int open_fds()
{
	DIR *dir = opendir("/proc/self/fd");
	if (dir == nullptr)
		return -1;
	int count = 0;
	for (const struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir))
		count += e->d_name[0] != '.';
	closedir(dir);
	return count;
}

// The CPUs that this process may run on.
int sched_cpus()
{
	cpu_set_t cpus;
	return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

// Which failure a run is made with, for its messages.
std::string failure(const call_case &c, int nth, int uses, int err)
{
	return std::string(c.name) + " use " + std::to_string(nth) + " of " + std::to_string(uses) +
	       " fails with " + strerrorname_np(err);
}

// Each failure of a call that only the snapshot of the system's own /proc
// makes: no snapshot, and nothing left open.
void system_snapshot_fails(const call_case &c)
{
	arm_calls(c.call, 0, 0);
	HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
	disarm_calls();
	ASSERT_NE(INVALID_HANDLE_VALUE, snapshot) << "without a failure";
	CloseHandle(snapshot);
	int uses = calls_made(c.call);
	ASSERT_GT(uses, 0) << "precondition: the snapshot calls " << c.name
	                   << " through the wrapper";
	int fds = open_fds();
	for (int nth = 1; nth <= uses; nth++) {
		for (int err : errors) {
			SCOPED_TRACE(failure(c, nth, uses, err));
			arm_calls(c.call, nth, err);
			snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
			disarm_calls();
			EXPECT_EQ(INVALID_HANDLE_VALUE, snapshot);
			EXPECT_EQ(fds, open_fds()) << "descriptors left open";
			if (snapshot != INVALID_HANDLE_VALUE)
				CloseHandle(snapshot);
		}
	}
}

// A process tree in the layout of /proc: processes with an executable and a
// command name, and processes with a command name alone, as kernel threads
// are; names long enough that the snapshot outgrows its first buffer.
class FaultInjection : public testing::TestWithParam<call_case> {
protected:
	void SetUp() override
	{
		// Threads start only for a tree of several batches of processes.
		DWORD processes = GetParam().call == call_id::pthread_create ? 300 : 70;
		for (DWORD pid = 1; pid <= processes; pid++) {
			std::string dir = root + "/" + std::to_string(pid);
			ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
			std::string id = std::to_string(pid) + "-";
			std::ofstream(dir + "/comm", std::ios::binary)
			        << id + std::string(240, 'c') << "\n";
			if (pid % 3 != 0) {
				ASSERT_EQ(0, symlink(("/usr/bin/" + exe_name(pid)).c_str(),
				                     (dir + "/exe").c_str()));
			}
		}
		ASSERT_EQ(0, mkdir((root + "/sys").c_str(), 0755)); // not a process

		DIR *dir = opendir(root.c_str());
		ASSERT_NE(nullptr, dir);
		for (const struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
			if (e->d_name[0] < '0' || e->d_name[0] > '9')
				continue;
			DWORD pid = (DWORD)std::stoul(e->d_name);
			std::string id = std::to_string(pid) + "-";
			command_names.push_back(id + std::string(240, 'c'));
			by_name.emplace_back(pid,
			                     pid % 3 != 0 ? exe_name(pid) : command_names.back());
		}
		closedir(dir);
	}

	// The file name of a process's executable. One looks deleted, as the
	// kernel marks it, but its file is no more gone than it ever was here:
	// it keeps the mark.
	static std::string exe_name(DWORD pid)
	{
		std::string id = std::to_string(pid) + "-";
		return pid == 5 ? id + "exe (deleted)" : id + std::string(250, 'e');
	}

	// Takes a snapshot of the tree with the nth use of call failing with
	// err: the listing and why its walk ended, or false when there is no
	// snapshot.
	bool snapshot(call_id call, int nth, int err, listing *entries, DWORD *end)
	{
		arm_calls(call, nth, err);
		HANDLE snapshot = snapshot_proc_tree(root.c_str());
		disarm_calls();
		if (snapshot == INVALID_HANDLE_VALUE)
			return false;
		*entries = walk(snapshot, end);
		EXPECT_TRUE(CloseHandle(snapshot));
		return true;
	}

	// Whether entries is the start of the tree in the directory's order,
	// each process by its name.
	bool is_start_of_tree(const listing &entries)
	{
		return entries.size() <= by_name.size() &&
		       std::equal(entries.begin(), entries.end(), by_name.begin());
	}

	// Whether entries is the tree in the directory's order, each process by
	// its name, but for the one at skipped (none if out of range) and, where
	// command names are allowed, one process by its command name.
	bool is_tree(const listing &entries, size_t skipped, bool command_name_allowed)
	{
		size_t renamed = 0;
		size_t at = 0;
		for (size_t i = 0; i < by_name.size(); i++) {
			if (i == skipped)
				continue;
			if (at == entries.size() || entries[at].first != by_name[i].first)
				return false;
			if (entries[at].second != by_name[i].second &&
			    !(command_name_allowed && entries[at].second == command_names[i] &&
			      ++renamed == 1))
				return false;
			at++;
		}
		return at == entries.size();
	}

	// Whether entries is the tree without exactly one of its processes.
	bool is_tree_but_one(const listing &entries)
	{
		for (size_t skipped = 0; skipped < by_name.size(); skipped++)
			if (is_tree(entries, skipped, false))
				return true;
		return false;
	}

	temp_dir tree;
	const std::string root = tree.path;
	listing by_name;                        // in the directory's order
	std::vector<std::string> command_names; // the same order
};

TEST_P(FaultInjection, EachFailureEndsInItsOutcome)
{
	const call_case &c = GetParam();
	if (c.expected == outcome::no_system_snapshot) {
		system_snapshot_fails(c);
		return;
	}
	if (c.call == call_id::pthread_create && sched_cpus() < 2)
		GTEST_SKIP() << "one CPU: the snapshot starts no thread";
	listing entries;
	DWORD end;
	ASSERT_TRUE(snapshot(c.call, 0, 0, &entries, &end));
	ASSERT_TRUE(is_tree(entries, by_name.size(), false)) << "without a failure";
	ASSERT_EQ((DWORD)ERROR_NO_MORE_FILES, end) << "without a failure";
	int uses = calls_made(c.call);
	ASSERT_GT(uses, 0) << "precondition: the snapshot calls " << c.name
	                   << " through the wrapper";
	int fds = open_fds();

	for (int nth = 1; nth <= uses; nth++) {
		for (int err : errors) {
			SCOPED_TRACE(failure(c, nth, uses, err));
			entries.clear();
			end = 0;
			bool taken = snapshot(c.call, nth, err, &entries, &end);
			EXPECT_EQ(fds, open_fds()) << "descriptors left open";
			if (taken && c.expected != outcome::cut_short) {
				EXPECT_EQ((DWORD)ERROR_NO_MORE_FILES, end) << "a walk ended early";
			}
			switch (c.expected) {
			case outcome::no_snapshot:
				EXPECT_FALSE(taken) << entries.size() << " processes";
				break;
			case outcome::whole:
				EXPECT_TRUE(taken && is_tree(entries, by_name.size(), false));
				break;
			case outcome::whole_by_command_name:
				EXPECT_TRUE(taken && is_tree(entries, by_name.size(), true));
				break;
			case outcome::no_system_snapshot:
				break;
			case outcome::cut_short:
				EXPECT_TRUE(taken && is_start_of_tree(entries))
				        << entries.size() << " processes";
				EXPECT_EQ((DWORD)ERROR_READ_FAULT, end);
				break;
			case outcome::without_it_if_gone:
				if (gone_or_hidden(err)) {
					EXPECT_TRUE(taken && is_tree_but_one(entries));
				} else {
					EXPECT_FALSE(taken) << entries.size() << " processes";
				}
				break;
			}
			if (HasFailure())
				return; // the first run that goes wrong tells enough
		}
	}
}

// This process's CPUs as a machine of one, or of 64, would report them.
int cpus(int count, size_t size, cpu_set_t *set)
{
	CPU_ZERO_S(size, set);
	for (int cpu = 0; cpu < count; cpu++)
		CPU_SET_S(cpu, size, set);
	return 0;
}

int one_cpu(pid_t, size_t size, cpu_set_t *set)
{
	return cpus(1, size, set);
}

int sixty_four_cpus(pid_t, size_t size, cpu_set_t *set)
{
	return cpus(64, size, set);
}

// A tree of processes with a command name alone, as kernel threads are.
void make_tree(const std::string &root, int processes)
{
	for (int pid = 1; pid <= processes; pid++) {
		std::string dir = root + "/" + std::to_string(pid);
		ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
		std::ofstream(dir + "/comm", std::ios::binary) << "comm-" << pid << "\n";
	}
}

// A snapshot of the tree at root, its CPUs reported by affinity and its
// readdir by readdir_use where one is given, with the threads that it starts
// counted into threads.
listing snapshot_with_cpus(const std::string &root, void *affinity, int *threads,
                           void *readdir_use = nullptr)
{
	replace_call(call_id::sched_getaffinity, affinity);
	replace_call(call_id::readdir, readdir_use);
	arm_calls(call_id::pthread_create, 0, 0);
	HANDLE snapshot = snapshot_proc_tree(root.c_str());
	disarm_calls();
	replace_call(call_id::sched_getaffinity, nullptr);
	replace_call(call_id::readdir, nullptr);
	*threads = calls_made(call_id::pthread_create);
	EXPECT_NE(INVALID_HANDLE_VALUE, snapshot);
	if (snapshot == INVALID_HANDLE_VALUE)
		return {};
	listing entries = walk(snapshot);
	CloseHandle(snapshot);
	return entries;
}

TEST(ManyCpus, TheGatherStartsThreadsOnlyWhereTheyPayAndListsTheSame)
{
	struct tree_case {
		const char *what;
		int processes;
		int threads; // on 64 CPUs
	};
	// Threads start only for a directory of two batches or more (128
	// processes each), and never more than the gather may have.
	const tree_case cases[] = {
	        {"a batch and part of another", 200, 0},
	        {"batches enough for every thread and more", 3000, gather_threads_max - 1},
	};
	for (const tree_case &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir tree;
		make_tree(tree.path, c.processes);
		int threads;
		listing alone = snapshot_with_cpus(tree.path, (void *)one_cpu, &threads);
		EXPECT_EQ(0, threads) << "on one CPU";
		EXPECT_EQ((size_t)c.processes, alone.size());
		listing many = snapshot_with_cpus(tree.path, (void *)sixty_four_cpus, &threads);
		EXPECT_EQ(c.threads, threads) << "on 64 CPUs";
		EXPECT_EQ(alone, many);
	}
}

// The readdir use at which readdir_waiting_for_a_name waits, and whether a
// name had been read by then.
const int waiting_use = 1000;
std::atomic<bool> name_read_while_listing{false};

extern "C" struct dirent *__real_readdir(DIR *dir);

// readdir, but at its waiting_use-th use, with batches of the directory
// handed out well before, it waits for a name to be read, for 30 seconds at
// most: a name read by then was read while the directory was still being
// read.
struct dirent *readdir_waiting_for_a_name(DIR *dir)
{
	if (calls_made(call_id::readdir) == waiting_use) {
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (calls_made(call_id::readlinkat) == 0 &&
		       std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		name_read_while_listing = calls_made(call_id::readlinkat) > 0;
	}
	return __real_readdir(dir);
}

TEST(ManyCpus, NamesAreReadWhileTheDirectoryIsStillBeingRead)
{
	struct cpus_case {
		const char *what;
		void *affinity;
	};
	const cpus_case cases[] = {
	        {"one CPU: by the calling thread, batch by batch", (void *)one_cpu},
	        {"64 CPUs: by the threads, as the batches come", (void *)sixty_four_cpus},
	};
	temp_dir tree;
	make_tree(tree.path, 3000);
	for (const cpus_case &c : cases) {
		SCOPED_TRACE(c.what);
		name_read_while_listing = false;
		int threads;
		listing entries = snapshot_with_cpus(tree.path, c.affinity, &threads,
		                                     (void *)readdir_waiting_for_a_name);
		EXPECT_EQ(3000u, entries.size());
		EXPECT_TRUE(name_read_while_listing)
		        << "no name read by use " << waiting_use << " of readdir";
	}
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjection, testing::ValuesIn(call_cases),
                         [](const testing::TestParamInfo<call_case> &info) {
	                         return std::string(info.param.name);
                         });

} // namespace
