// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The stand-in's calls, wrapped at link time so that a test can fail one of
// them: the n-th use of a chosen call gives a chosen error instead of doing
// its work. Unarmed, every call goes straight through.
#ifndef PROCLIST_TESTS_INJECTED_CALLS_H
#define PROCLIST_TESTS_INJECTED_CALLS_H

enum class call_id {
#define CALL(name, type, params, args, failed, outcome) name,
#define CALL_WITH_MODE(name, params, args, outcome) name,
#include "calls.def"
#undef CALL
#undef CALL_WITH_MODE
	count
};

// How a failure lasts: for the one use, or for that use and every later one,
// so that what cleans up after the first failure fails too.
enum class fault_mode { once, persistent };

// Counts each wrapped call from now on, and fails the nth use of call with
// err, in mode; nth 0 fails nothing.
void arm_calls(call_id call, int nth, int err, fault_mode mode = fault_mode::once);
// Lets every call through again, uncounted.
void disarm_calls();
// The uses of call since the last arm_calls.
int calls_made(call_id call);

// Makes each use of call (one of calls.def's CALL lines) run replacement, a
// function of the call's own type, instead of the system's, while armed; null
// puts the system's back.
void replace_call(call_id call, void *replacement);

#endif
