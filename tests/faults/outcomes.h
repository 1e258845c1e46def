// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// What a snapshot of the stand-in must come to when one of its calls fails:
// the outcomes that faults/calls.def gives each call, and the table of the
// calls with theirs.
#ifndef PROCLIST_TESTS_OUTCOMES_H
#define PROCLIST_TESTS_OUTCOMES_H

#include <errno.h>

#include "faults/injected_calls.h"

enum class outcome {
	// The snapshot fails: the tool writes its failure message, status -1.
	no_snapshot,
	// Every process, each by its name.
	whole,
	// Every process; the one whose executable could not be read may go by
	// its command name.
	whole_by_command_name,
	// Where the error says the process has gone (ENOENT, ESRCH), is hidden
	// from this user (EPERM, EACCES) or is no process directory (ENOTDIR):
	// every other process, each by its name. Any other error: no snapshot.
	without_it_if_gone,
	// A call made only for the system's own /proc: its snapshot fails.
	no_system_snapshot,
	// The processes listed before it failed, in order, each by its name;
	// the walk then ends with ERROR_READ_FAULT, not at the end of the list.
	cut_short,
};

struct call_case {
	call_id call;
	const char *name;
	outcome expected;
};

const call_case call_cases[] = {
#define CALL(name, type, params, args, failed, expected) {call_id::name, #name, outcome::expected},
#define CALL_WITH_MODE(name, params, args, expected) {call_id::name, #name, outcome::expected},
#include "faults/calls.def"
#undef CALL
#undef CALL_WITH_MODE
};

// Whether err, failing a read of a process's name, says that it may be left
// out.
inline bool gone_or_hidden(int err)
{
	return err == ENOENT || err == ESRCH || err == EPERM || err == EACCES || err == ENOTDIR;
}

#endif
