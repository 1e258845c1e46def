// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Running a program as a child process and keeping what it wrote.
#ifndef PROCLIST_TESTS_CHILD_H
#define PROCLIST_TESTS_CHILD_H

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

struct child_result {
	std::string out; // standard output, byte for byte (a regular file)
	std::string err; // standard error
	int status;      // the exit status, or 128 plus the signal that ended it
	pid_t pid;
	// Whether the machine could not give the setup that was asked for (a
	// namespace, a mount, the system call filter, the ids of nobody), and
	// err says why: only an error by which a machine refuses, never a
	// slip of the setup, which throws. Where it is refused, the
	// program never ran, or was ended where the filter could not let a
	// write through. Its own status, 125 included, is never a refusal.
	bool refused = false;
};

// What the child does to itself before it runs the program.
enum class child_setup {
	none,
	// Runs as nobody when the test runs as root; otherwise as it is.
	drop_privileges,
	// Runs unprivileged in a mount namespace of its own where /proc is
	// covered by a directory that cannot be read.
	cover_proc,
	// Runs in a mount namespace of its own where /proc is an empty
	// directory of another file system: no process file system at all.
	empty_proc,
	// As empty_proc, but with a mount option that is no option: a setup
	// step that fails by a slip of its own, never a refusal (a check of
	// the harness).
	misspelt_mount,
};

// Where the child's standard output goes.
enum class child_stdout {
	file,      // a regular file, which is read back as out
	full,      // /dev/full, open for writing only: every write fails for want of space
	full_rw,   // /dev/full, open for reading and writing
	read_only, // /dev/null, open for reading only: nowhere to write
	closed,    // nowhere: the child starts with descriptor 1 closed
	// The regular file, but the first write to descriptor 1 fails with EIO
	// and every later one goes through. The child runs under a system call
	// filter for it, which the test serves (Linux programs only; where the
	// system refuses the filter, or cannot let a write through it, the
	// child is ended and the result is refused).
	eio_once,
};

// A fault of the child's standard output, a regular file, served by the test
// through a system call filter as for eio_once: budget bytes pass; a write
// that would go past them writes what fits and fails with err; where broken,
// once they have passed, every write fails, of no bytes too. Each write is
// reported on the child's standard error, in order with what the child
// writes there itself, as the fault DLL reports it: "fault: write N -> W",
// or "fault: write N -> W failed error=E" with E the error shown.
struct write_fault {
	size_t budget;
	int err;
	unsigned long shown_error;
	bool broken;
};

// What a test throws when a process cannot be started, which fails it at
// once: what could not be done, and the system's error err.
std::runtime_error start_failed(const std::string &what, int err);

// Runs argv[0] (a path, or a name searched in PATH) with standard input from
// /dev/null, in the test's environment with each "NAME=value" of env added or
// replaced, and waits for it. The child starts with descriptors 0, 1 and 2
// alone (0 and 2 where standard output is closed). Throws when it cannot be
// started, or when any other step of its setup fails, naming the step.
child_result run_child(const std::vector<std::string> &argv,
                       const std::vector<std::string> &env = {},
                       child_setup setup = child_setup::none, child_stdout out = child_stdout::file,
                       const write_fault *fault = nullptr);

#endif
