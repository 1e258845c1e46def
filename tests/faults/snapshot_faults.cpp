// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The Linux build's counterpart of the Windows fault DLL: linked into the
// program with -Wl,--wrap for each snapshot call, it reaches them first, fails
// them as PROCLIST_FAULT says (faults/fault_grammar.h) and reports each call on
// standard error in the DLL's words. Faults of standard output are served
// from outside, by the test that runs the program; here they change nothing.
// A fault that is none of the grammar's ends the program with fault_refused
// before main runs.

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "faults/fault_grammar.h"
#include "linux/win32.h"

extern "C" {
HANDLE __real_CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL __real_Process32First(HANDLE hSnapshot, PROCESSENTRY32 *lppe);
BOOL __real_Process32Next(HANDLE hSnapshot, PROCESSENTRY32 *lppe);
BOOL __real_CloseHandle(HANDLE hObject);
}

namespace {

asked_fault the_fault;
HANDLE the_snapshot = INVALID_HANDLE_VALUE;
uint32_t next_calls;

// One line on standard error, in one write, the last error left as it was.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report(const char *format, ...)
{
	DWORD saved = GetLastError();
	char line[256];
	va_list args;
	va_start(args, format);
	int len = vsnprintf(line, sizeof line - 1, format, args);
	va_end(args);
	if (len < 0 || len > (int)sizeof line - 2)
		len = (int)sizeof line - 2;
	line[len++] = '\n';
	ssize_t ignored = write(2, line, (size_t)len);
	(void)ignored; // a report that cannot be written shows as a missing line
	SetLastError(saved);
}

__attribute__((constructor)) void read_fault()
{
	const char *text = getenv("PROCLIST_FAULT");
	if (text == nullptr || strlen(text) > 64 || !parse_fault(text, &the_fault)) {
		if (text == nullptr)
			report("fault: refused: PROCLIST_FAULT is not set");
		else
			report("fault: refused: PROCLIST_FAULT=%.64s is no fault", text);
		_exit(fault_refused);
	}
}

BOOL reported_read(const char *which, BOOL ok)
{
	if (ok)
		report("fault: %s -> 1", which);
	else
		report("fault: %s -> 0 error=%lu", which, (unsigned long)GetLastError());
	return ok;
}

} // namespace

extern "C" HANDLE __wrap_CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID)
{
	if (the_fault.kind == fault_kind::snapshot) {
		report("fault: snapshot -> failed error=%lu", (unsigned long)the_fault.error);
		SetLastError(the_fault.error);
		return INVALID_HANDLE_VALUE;
	}
	HANDLE snapshot = __real_CreateToolhelp32Snapshot(dwFlags, th32ProcessID);
	if (snapshot == INVALID_HANDLE_VALUE) {
		report("fault: snapshot -> failed error=%lu", (unsigned long)GetLastError());
	} else {
		the_snapshot = snapshot;
		report("fault: snapshot -> ok");
	}
	return snapshot;
}

extern "C" BOOL __wrap_Process32First(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	if (the_fault.kind == fault_kind::first) {
		SetLastError(the_fault.error);
		return reported_read("first", 0);
	}
	return reported_read("first", __real_Process32First(hSnapshot, lppe));
}

extern "C" BOOL __wrap_Process32Next(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	if (the_fault.kind == fault_kind::next && ++next_calls >= the_fault.n) {
		SetLastError(the_fault.error);
		return reported_read("next", 0);
	}
	return reported_read("next", __real_Process32Next(hSnapshot, lppe));
}

extern "C" BOOL __wrap_CloseHandle(HANDLE hObject)
{
	if (hObject == the_snapshot && hObject != INVALID_HANDLE_VALUE)
		report("fault: close");
	return __real_CloseHandle(hObject);
}
