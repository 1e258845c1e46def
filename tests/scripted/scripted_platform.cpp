// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// A scripted process-snapshot interface, linked in place of the platform's so
// that the unchanged program can be watched from outside.
//
// PROCLIST_SCRIPT says what the snapshot holds: "fail" for a snapshot that
// cannot be taken, otherwise entries separated by spaces, each "PID:NAME" with
// the name in hexadecimal ("7:" is an empty name). An empty script is a
// snapshot without entries. The read after the last entry gives none, with
// the last error ERROR_NO_MORE_FILES; a last item "!ERR" makes it fail with
// the error ERR (a decimal number) instead.
//
// Every call is reported on standard error as one line, with the number of
// bytes the program had handed to standard output by then (out=, as they will
// reach it) and the number that had reached the file there (file=):
//   scripted: snapshot flags=F pid=P
//   scripted: first size=S record=R out=N file=M -> 1
//   scripted: next size=S record=R out=N file=M -> 0 error=E
//   scripted: close handle=ours out=N file=M
// R is "kept" when the record holds exactly what the previous read left in it,
// "changed" when it does not, and "-" when nothing was read before; E is the
// last error that a read which gives no entry leaves.

// C headers only: on MinGW the C++ ones would bring in another stdio.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform.h"

namespace {

enum { max_entries = 256 };

struct entry {
	DWORD pid;
	char name[MAX_PATH];
};

entry entries[max_entries];
size_t entry_count;
DWORD end_error = ERROR_NO_MORE_FILES; // why the read after the last entry fails
size_t next_entry;
int snapshot_token;
bool snapshot_open;
PROCESSENTRY32 last_delivered;
bool delivered_any;

HANDLE our_handle()
{
	return (HANDLE)&snapshot_token;
}

void die(const char *why)
{
	fprintf(stderr, "scripted: bad script: %s\n", why);
	exit(99);
}

int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	die("not a hexadecimal digit");
	return 0;
}

void load_script(const char *script)
{
	const char *at = script;
	while (*at != '\0') {
		if (*at == ' ') {
			at++;
			continue;
		}
		if (*at == '!') {
			char *end;
			end_error = (DWORD)strtoul(at + 1, &end, 10);
			if (end == at + 1 || *end != '\0')
				die("a failing read is \"!ERR\", and ends the script");
			return;
		}
		if (entry_count == max_entries)
			die("too many entries");
		entry *e = &entries[entry_count++];
		char *end;
		e->pid = (DWORD)strtoul(at, &end, 10);
		if (end == at || *end != ':')
			die("an entry is PID:HEXNAME");
		at = end + 1;
		size_t len = 0;
		while (*at != '\0' && *at != ' ') {
			if (at[1] == '\0' || at[1] == ' ' || len == MAX_PATH - 1)
				die("a name is an even number of hex digits, 259 bytes at most");
			e->name[len++] = (char)(hex_digit(at[0]) * 16 + hex_digit(at[1]));
			at += 2;
		}
	}
}

long out_bytes()
{
	return ftell(stdout);
}

// The size of the file on standard output, as the system has it: what the C
// runtime has written, not what it holds back.
long file_bytes()
{
#ifdef _WIN32
	DWORD size = GetFileSize(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
	return size == INVALID_FILE_SIZE ? -1 : (long)size;
#else
	struct stat st;
	return fstat(STDOUT_FILENO, &st) == 0 ? (long)st.st_size : -1;
#endif
}

const char *record_state(const PROCESSENTRY32 *pe)
{
	if (!delivered_any)
		return "-";
	return memcmp(pe, &last_delivered, sizeof *pe) == 0 ? "kept" : "changed";
}

BOOL read_entry(const char *which, HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	DWORD size = lppe->dwSize;
	const char *state = record_state(lppe);
	long out = out_bytes();
	long file = file_bytes();
	bool usable = hSnapshot == our_handle() && snapshot_open && size == sizeof *lppe;
	BOOL ok = usable && next_entry < entry_count;
	DWORD error = usable ? end_error : ERROR_INVALID_PARAMETER;
	if (ok) {
		const entry *e = &entries[next_entry++];
		memset(lppe, 0, sizeof *lppe);
		lppe->dwSize = size;
		lppe->th32ProcessID = e->pid;
		memcpy(lppe->szExeFile, e->name, sizeof e->name);
		last_delivered = *lppe;
		delivered_any = true;
	}
	if (ok)
		fprintf(stderr, "scripted: %s size=%lu record=%s out=%ld file=%ld -> 1\n", which,
		        (unsigned long)size, state, out, file);
	else
		fprintf(stderr, "scripted: %s size=%lu record=%s out=%ld file=%ld -> 0 error=%lu\n",
		        which, (unsigned long)size, state, out, file, (unsigned long)error);
	// Set after the report, whose writing may set it too.
	if (!ok)
		SetLastError(error);
	return ok;
}

} // namespace

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID)
{
	fprintf(stderr, "scripted: snapshot flags=%lu pid=%lu\n", (unsigned long)dwFlags,
	        (unsigned long)th32ProcessID);
	const char *script = getenv("PROCLIST_SCRIPT");
	if (script == nullptr)
		die("PROCLIST_SCRIPT is not set");
	if (strcmp(script, "fail") == 0)
		return INVALID_HANDLE_VALUE;
	load_script(script);
	snapshot_open = true;
	return our_handle();
}

BOOL WINAPI Process32First(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	next_entry = 0;
	return read_entry("first", hSnapshot, lppe);
}

BOOL WINAPI Process32Next(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	return read_entry("next", hSnapshot, lppe);
}

namespace {

BOOL WINAPI scripted_close_handle(HANDLE hObject)
{
	if (hObject != our_handle()) {
#ifdef _WIN32
		// Not the snapshot: some other part of the program, which the real
		// function serves.
		typedef BOOL(WINAPI * close_fn)(HANDLE);
		close_fn real = (close_fn)(void (*)())GetProcAddress(
		        GetModuleHandleA("kernel32.dll"), "CloseHandle");
		return real(hObject);
#else
		fprintf(stderr, "scripted: close handle=other out=%ld file=%ld\n", out_bytes(),
		        file_bytes());
		return 0;
#endif
	}
	fprintf(stderr, "scripted: close handle=ours out=%ld file=%ld\n", out_bytes(),
	        file_bytes());
	BOOL ok = snapshot_open;
	snapshot_open = false;
	return ok;
}

} // namespace

#ifdef _WIN32
// The program calls CloseHandle through its import slot; this slot, found by the
// linker before the system's import library, points at the scripted one.
#ifdef _WIN64
extern "C" BOOL(WINAPI *const scripted_imp_close_handle)(HANDLE) __asm__("__imp_CloseHandle");
#else
extern "C" BOOL(WINAPI *const scripted_imp_close_handle)(HANDLE) __asm__("__imp__CloseHandle@4");
#endif
BOOL(WINAPI *const scripted_imp_close_handle)(HANDLE) = scripted_close_handle;
#else
BOOL CloseHandle(HANDLE hObject)
{
	return scripted_close_handle(hObject);
}
#endif
