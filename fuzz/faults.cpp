// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The Linux layer's snapshot while one of its calls fails, as the input
// chooses: which call of faults/calls.def, from which of its uses, with which
// error, and whether only that use fails or every later one too (which the
// cleanup after the first failure meets). The snapshot of a small process
// tree in the layout of /proc must end in an outcome that the fault table
// allows that call, with every descriptor closed again and, as libFuzzer
// sees after each input, every allocation freed. A call that only the
// snapshot of the system's own /proc makes fails that snapshot instead,
// before it reads /proc, as open may too.
//
// The input, through FuzzedDataProvider: the call, the mode; the tree's
// shape (a few processes, none, or batches enough that the gather shares them
// out among threads, as many as the CPUs that it is told of), or, for open,
// the system's snapshot instead, and whether standard output is closed for
// it; the use, the error, and whether standard input is closed too.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "faults/injected_calls.h"
#include "faults/outcomes.h"
#include "linux/proc_snapshot.h"
#include "support/temp_dir.h"
#include "support/walk.h"

namespace {

struct process {
	DWORD pid;
	std::string exe;  // its executable's link, if it has one
	std::string name; // what the snapshot must list it by
	std::string comm;
};

// A process tree and what its snapshot lists, in the directory's order: each
// process by its name, or by its command name where its executable could not
// be read.
struct tree {
	temp_dir dir;
	listing by_name;
	std::vector<std::string> command_names;
	int uses; // more than any call is used by one snapshot of it
};

std::unique_ptr<tree> few, batches, none;

// Makes the processes, and things in the tree that are no process, and
// lists what the snapshot must give in the directory's order.
std::unique_ptr<tree> make_tree(const std::vector<process> &processes)
{
	std::unique_ptr<tree> t(new tree);
	const std::string &root = t->dir.path;
	for (const process &p : processes) {
		std::string dir = root + "/" + std::to_string(p.pid);
		check(mkdir(dir.c_str(), 0755) == 0, "cannot make the tree");
		std::ofstream(dir + "/comm", std::ios::binary) << p.comm << "\n";
		check(p.exe.empty() || symlink(p.exe.c_str(), (dir + "/exe").c_str()) == 0,
		      "cannot make the tree");
	}
	check(mkdir((root + "/sys").c_str(), 0755) == 0 &&
	              mkdir((root + "/12345678901").c_str(), 0755) == 0,
	      "cannot make the tree");
	std::ofstream(root + "/77", std::ios::binary) << "a numbered file\n";

	DIR *d = opendir(root.c_str());
	check(d != nullptr, "cannot read the tree");
	for (const struct dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
		for (const process &p : processes) {
			if (std::to_string(p.pid) == e->d_name) {
				t->by_name.emplace_back(p.pid, p.name);
				t->command_names.push_back(p.comm);
			}
		}
	}
	closedir(d);
	return t;
}

// Processes with an executable and a command name, and some with a command
// name alone, as kernel threads are; one whose link looks deleted, but whose
// file is no more gone than it ever was here, keeps the mark.
std::vector<process> processes(DWORD first, DWORD count, DWORD comm_only_every)
{
	std::vector<process> list;
	for (DWORD pid = first; pid < first + count; pid++) {
		std::string id = std::to_string(pid);
		std::string comm = id + "-comm";
		if (pid % comm_only_every == 0) {
			list.push_back({pid, "", comm, comm});
		} else {
			std::string exe = id + (pid == 5 ? "-exe (deleted)" : "-exe");
			list.push_back({pid, "/usr/bin/" + exe, exe, comm});
		}
	}
	return list;
}

// The number of CPUs that the gather is told of.
int cpus_told;

int report_cpus(pid_t, size_t size, cpu_set_t *set)
{
	CPU_ZERO_S(size, set);
	for (int cpu = 0; cpu < cpus_told; cpu++)
		CPU_SET_S(cpu, size, set);
	return 0;
}

// The descriptors that this process has open, by number: any left open, or
// closed that were not the snapshot's, change them. Each that the snapshot
// opens is the lowest free one, so the first it leaves open comes within a
// few of those open before, and those are counted until 32 in a row are
// closed.
std::vector<int> open_fds()
{
	std::vector<int> fds;
	for (int fd = 0, last = -1; fd <= last + 32; fd++) {
		if (fcntl(fd, F_GETFD) >= 0) {
			fds.push_back(fd);
			last = fd;
		}
	}
	return fds;
}

// A snapshot of t with the nth use of call failing with err in mode: whether
// it was taken, and what it listed. Whether the failure came is in fired.
bool snapshot(const tree &t, call_id call, int nth, int err, fault_mode mode, listing *entries,
              DWORD *end, bool *fired)
{
	replace_call(call_id::sched_getaffinity, (void *)report_cpus);
	arm_calls(call, nth, err, mode);
	HANDLE snap = snapshot_proc_tree(t.dir.path.c_str());
	disarm_calls();
	replace_call(call_id::sched_getaffinity, nullptr);
	*fired = calls_made(call) >= nth;
	if (snap == INVALID_HANDLE_VALUE)
		return false;
	*entries = walk(snap, end);
	check(CloseHandle(snap), "a snapshot that cannot be released");
	return true;
}

// Whether entries is t's listing in its order, less at most missing of its
// processes, and with at most renamed of them by their command names.
bool is_tree(const listing &entries, const tree &t, size_t missing, size_t renamed)
{
	size_t at = 0;
	for (size_t i = 0; i < t.by_name.size(); i++) {
		if (at == entries.size() || entries[at].first != t.by_name[i].first) {
			if (missing-- == 0)
				return false;
			continue;
		}
		if (entries[at].second != t.by_name[i].second &&
		    (entries[at].second != t.command_names[i] || renamed-- == 0))
			return false;
		at++;
	}
	return at == entries.size();
}

void check_outcome(outcome expected, int err, fault_mode mode, const tree &t, bool taken,
                   const listing &entries, DWORD end)
{
	// Once, a failure touches one process at most; from then on, any.
	size_t some = mode == fault_mode::once ? 1 : t.by_name.size();
	check(!taken || expected == outcome::cut_short || end == ERROR_NO_MORE_FILES,
	      "a walk that ended before the end of the list");
	switch (expected) {
	case outcome::cut_short:
		check(taken && entries.size() <= t.by_name.size() &&
		              std::equal(entries.begin(), entries.end(), t.by_name.begin()),
		      "not the start of the tree");
		check(end == ERROR_READ_FAULT, "a walk cut short that ends as a whole one");
		break;
	case outcome::no_snapshot:
		check(!taken, "a snapshot taken");
		break;
	case outcome::whole:
		check(taken && is_tree(entries, t, 0, 0), "not the whole tree by its names");
		break;
	case outcome::whole_by_command_name:
		check(taken && is_tree(entries, t, 0, some), "not the whole tree");
		break;
	case outcome::without_it_if_gone:
		if (gone_or_hidden(err))
			check(taken && is_tree(entries, t, some, 0), "not the tree");
		else
			check(!taken, "a snapshot taken where a process could not be read");
		break;
	case outcome::no_system_snapshot:
		check(false, "a call of the system's snapshot failed in a tree");
	}
}

// The system's snapshot with the nth use of call failing, before it reads
// /proc: none, and nothing left open; standard output, and standard input,
// where they were closed, closed again.
void system_snapshot_fails(call_id call, int nth, int err, fault_mode mode, bool stdout_closed,
                           bool stdin_closed)
{
	int saved_stdout = -1, saved_stdin = -1;
	if (stdout_closed) {
		saved_stdout = fcntl(1, F_DUPFD_CLOEXEC, 3);
		close(1);
		if (stdin_closed) {
			saved_stdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
			close(0);
		}
	}
	std::vector<int> fds = open_fds();
	arm_calls(call, nth, err, mode);
	HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
	disarm_calls();
	check(snap == INVALID_HANDLE_VALUE, "a snapshot of /proc taken");
	check(open_fds() == fds, "a descriptor left open, or one closed");
	for (int fd : {0, 1}) {
		int saved = fd == 0 ? saved_stdin : saved_stdout;
		if (saved >= 0) {
			dup2(saved, fd);
			close(saved);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	few = make_tree(processes(1, 12, 3));
	batches = make_tree(processes(1000, 260, 26));
	none = make_tree({});
	for (tree *t : {few.get(), batches.get(), none.get()}) {
		listing entries;
		bool fired;
		cpus_told = 16;
		DWORD end;
		check(snapshot(*t, call_id::open, 0, 0, fault_mode::once, &entries, &end, &fired) &&
		              is_tree(entries, *t, 0, 0) && end == ERROR_NO_MORE_FILES,
		      "without a failure, not the tree");
		for (int c = 0; c < (int)call_id::count; c++)
			t->uses = std::max(t->uses, calls_made((call_id)c) + 1);
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzedDataProvider in(data, size);
	const call_case &c = call_cases[in.ConsumeIntegralInRange<size_t>(
	        0, sizeof call_cases / sizeof call_cases[0] - 1)];
	fault_mode mode = in.ConsumeBool() ? fault_mode::persistent : fault_mode::once;
	uint8_t shape = in.ConsumeIntegral<uint8_t>();
	const tree &t = (shape & 15) == 15 ? *batches : (shape & 15) == 14 ? *none : *few;
	const int cpus[] = {1, 2, 16};
	cpus_told = cpus[((shape >> 4) & 3) % 3];
	bool system = c.expected == outcome::no_system_snapshot ||
	              (c.call == call_id::open && (shape & 0x40) != 0);
	bool stdout_closed = (shape & 0x80) != 0;
	int nth = in.ConsumeIntegralInRange(1, t.uses);
	int err = in.ConsumeIntegralInRange(1, 133);
	bool stdin_closed = in.ConsumeBool();

	if (system) {
		// The uses before /proc is read: its open, after that of the
		// stand-in for a closed standard output, and the check of what it
		// is.
		nth = c.call == call_id::open && stdout_closed ? 1 + nth % 2 : 1;
		system_snapshot_fails(c.call, nth, err, mode, stdout_closed, stdin_closed);
		return 0;
	}
	std::vector<int> fds = open_fds();
	listing entries;
	bool fired;
	DWORD end = 0;
	bool taken = snapshot(t, c.call, nth, err, mode, &entries, &end, &fired);
	check(open_fds() == fds, "a descriptor left open, or one closed");
	if (fired)
		check_outcome(c.expected, err, mode, t, taken, entries, end);
	else
		check(taken && is_tree(entries, t, 0, 0) && end == ERROR_NO_MORE_FILES,
		      "without a failure, not the tree");
	return 0;
}
