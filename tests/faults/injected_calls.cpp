// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
#include "injected_calls.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>

namespace {

// Written only while unarmed; the calls may come from any thread.
call_id failing_call;
int failing_nth;
int failing_err;
fault_mode failing_mode;
// Stored last when arming and loaded first in each wrapper, so a thread that sees true also sees
// the settings and zeroed counts written before it.
std::atomic<bool> armed{false};
std::atomic<int> made[(int)call_id::count];
void *replacements[(int)call_id::count]; // written only while unarmed

// Whether this use of call is the one to fail, and with which error.
bool fails(call_id call, int *err)
{
	// Returning before the count is touched keeps unarmed uses out of it, so a test can still read
	// its totals after disarming.
	if (!armed.load(std::memory_order_acquire))
		return false;
	// The atomic increment gives each use its own number even when threads race, so a single use
	// can match failing_nth.
	int nth = made[(int)call].fetch_add(1) + 1;
	// With failing_nth 2, uses 1 to 4 of the chosen call fail at 2 alone in once mode, and at 2, 3
	// and 4 in persistent mode. Other calls are counted but pass.
	if (call != failing_call || failing_nth == 0 || nth < failing_nth ||
	    (nth > failing_nth && failing_mode == fault_mode::once))
		return false;
	*err = failing_err;
	return true;
}

// What runs in place of call, if anything.
void *replacement(call_id call)
{
	return armed.load(std::memory_order_acquire) ? replacements[(int)call] : nullptr;
}

mode_t mode_argument(int flags, va_list args)
{
	// O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; a plain directory open
	// passes no mode, and reading one would be undefined.
	bool takes_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
	return takes_mode ? (mode_t)va_arg(args, unsigned) : 0;
}

} // namespace

void arm_calls(call_id call, int nth, int err, fault_mode mode)
{
	failing_call = call;
	failing_nth = nth;
	failing_err = err;
	failing_mode = mode;
	// Replacements are not reset here: they last from one arming to the next until replace_call
	// clears them.
	for (std::atomic<int> &m : made)
		m = 0;
	armed.store(true, std::memory_order_release);
}

void disarm_calls()
{
	armed.store(false, std::memory_order_release);
}

int calls_made(call_id call)
{
	return made[(int)call];
}

// The pointer's type is lost here and cast back in the wrapper, so the compiler cannot catch a
// mismatched signature.
void replace_call(call_id call, void *with)
{
	replacements[(int)call] = with;
}

// Strips the parentheses from a list, so that more can follow it: (a, b) becomes a, b before the
// ellipsis or mode.
#define UNPACK(...) __VA_ARGS__

// An injected failure takes precedence over a replacement. The failed expression can use err, and
// is evaluated before errno is set so that it cannot overwrite the injected error.
#define CALL(name, type, params, args, failed, outcome)                                            \
	extern "C" type __real_##name params;                                                      \
	extern "C" type __wrap_##name params                                                       \
	{                                                                                          \
		int err;                                                                           \
		if (!fails(call_id::name, &err)) {                                                 \
			void *instead = replacement(call_id::name);                                \
			if (instead != nullptr)                                                    \
				return ((type(*) params)instead)args;                              \
			return __real_##name args;                                                 \
		}                                                                                  \
		type result = failed;                                                              \
		errno = err;                                                                       \
		return result;                                                                     \
	}

// The last named parameter must be called flags, since va_start and mode_argument use it.
// Replacements are not consulted here.
#define CALL_WITH_MODE(name, params, args, outcome)                                                \
	extern "C" int __real_##name(UNPACK params, ...);                                          \
	extern "C" int __wrap_##name(UNPACK params, ...)                                           \
	{                                                                                          \
		va_list rest;                                                                      \
		va_start(rest, flags);                                                             \
		mode_t mode = mode_argument(flags, rest);                                          \
		va_end(rest);                                                                      \
		int err;                                                                           \
		if (!fails(call_id::name, &err))                                                   \
			return __real_##name(UNPACK args, mode);                                   \
		errno = err;                                                                       \
		return -1;                                                                         \
	}

#include "calls.def"
