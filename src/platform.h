// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The one place that knows which platform the tool is built for. On Windows the
// tool uses the system's own interfaces; on Linux a stand-in of ours publishes
// the same names, and has_standard_output(), which Windows answers here.
#ifndef PROCLIST_PLATFORM_H
#define PROCLIST_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#ifndef _WIN64
// The narrow process record as 32-bit Windows lays it out.
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 is 296 bytes on 32-bit Windows");
#endif

// Whether the process has a standard output to write to. One started without
// it has no handle; under Wine, one started with its descriptor closed gets a
// handle that refuses every write, even of nothing.
static inline bool has_standard_output(void)
{
	HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
	DWORD written;
	if (out == NULL || out == INVALID_HANDLE_VALUE)
		return false;
	if (WriteFile(out, "", 0, &written, NULL))
		return true;
	DWORD error = GetLastError();
	return error != ERROR_INVALID_HANDLE && error != ERROR_ACCESS_DENIED;
}
#elif defined(__linux__)
#include "linux/win32.h"
#else
#error "proclist builds for Windows, or for Linux with its stand-in over /proc"
#endif

#endif
