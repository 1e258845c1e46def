// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// A stand-in for the few Windows interfaces that the tool uses, for Linux:
// process snapshots over /proc, standard output and a bounded formatter, under
// the names and with the behaviour that the tool relies on.
#ifndef PROCLIST_LINUX_WIN32_H
#define PROCLIST_LINUX_WIN32_H

#include <stdint.h>

#define WINAPI
#define MAX_PATH 260
#define TH32CS_SNAPPROCESS 0x00000002
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

typedef void *HANDLE;
typedef uint32_t DWORD;
typedef int BOOL;

// The system's error codes that the stand-in gives, by their Windows names
// and values.
#define ERROR_INVALID_HANDLE 6
#define ERROR_NO_MORE_FILES 18
#define ERROR_READ_FAULT 30
#define ERROR_INVALID_PARAMETER 87

// The calls have C linkage, as the system's own do.
extern "C" {

// The calling thread's last error: why its last call that failed did.
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

// One process of a snapshot. dwSize is set by the caller before the first
// read; each read fills the rest.
typedef struct tagPROCESSENTRY32 {
	DWORD dwSize;
	DWORD th32ProcessID;
	char szExeFile[MAX_PATH];
} PROCESSENTRY32;

// Takes a snapshot of every process that /proc lists, at the moment of the
// call. Gives INVALID_HANDLE_VALUE when /proc cannot be opened, or holds no
// process file system. Where reading its list failed part-way, the snapshot
// holds what was read, and its walk ends with ERROR_READ_FAULT.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);

// Fill the record with the snapshot's first, or next, process; zero when there
// is none, with the last error ERROR_NO_MORE_FILES at the snapshot's end, or
// when the record's dwSize is too small for it (ERROR_INVALID_PARAMETER) or
// the handle is no snapshot (ERROR_INVALID_HANDLE).
BOOL Process32First(HANDLE hSnapshot, PROCESSENTRY32 *lppe);
BOOL Process32Next(HANDLE hSnapshot, PROCESSENTRY32 *lppe);

// Releases a snapshot; zero, with ERROR_INVALID_HANDLE, for any other handle.
BOOL CloseHandle(HANDLE hObject);

// Whether file descriptor 1 is open for writing. A process started with it
// closed, or open for reading only, has no standard output to write to.
bool has_standard_output(void);

// The most that wsprintfA writes, its terminating zero included, as on
// Windows.
const int wsprintf_max = 1024;

// Formats into a buffer of at least wsprintf_max bytes, writing at most that
// many, the terminating zero included. Gives the number of characters stored.
int wsprintfA(char *lpOut, const char *lpFmt, ...);

} // extern "C"

#endif
