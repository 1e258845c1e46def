// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// proclist: lists the machine's processes, one line each with the executable
// file name and the process id, in Simplified Chinese as code page 936 bytes.

// The C headers, not <cstdio>: on MinGW the C++ headers swap printf for
// MinGW's own, and the tool writes through the C runtime's printf.
#include <stdio.h>
#include <string.h>

#include "listing.h"
#include "platform.h"

// One line for the process that the last read put into the record: made in
// the line buffer, written, and the whole buffer cleared.
static void write_process_line(const PROCESSENTRY32 *pe, char *line)
{
	wsprintfA(line, line_template, pe->szExeFile, pe->th32ProcessID);
	printf("%s\n", line);
	memset(line, 0, line_size);
}

// Whether the whole listing reached standard output. A process started with
// no standard output has nowhere to write and loses nothing by it.
static bool output_whole(void)
{
	return (fflush(stdout) == 0 && !ferror(stdout)) || !has_standard_output();
}

int main()
{
	PROCESSENTRY32 pe;
	char line[line_size];

	HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
	if (snapshot == INVALID_HANDLE_VALUE) {
		printf(snapshot_failed);
		return -1;
	}

	pe.dwSize = sizeof(PROCESSENTRY32);
	BOOL more = Process32First(snapshot, &pe);
	while (more) {
		write_process_line(&pe, line);
		more = Process32Next(snapshot, &pe);
	}
	// The walk ends at the first read that gives no entry: at the end of
	// the snapshot, or where a read failed, which cuts the listing short.
	bool walked_whole = GetLastError() == ERROR_NO_MORE_FILES;

	CloseHandle(snapshot);
	bool written_whole = output_whole();
	return walked_whole && written_whole ? 0 : 1;
}
