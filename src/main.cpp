// proclist: lists the machine's processes, one line each with the executable
// file name and the process id, in Simplified Chinese as code page 936 bytes.

// The C headers, not <cstdio>: on MinGW the C++ headers swap printf for
// MinGW's own, and the tool writes through the C runtime's printf.
#include <stdio.h>
#include <string.h>

#include "platform.h"

// The texts, as their code page 936 (GBK) bytes; each literal is split where a
// hex escape would otherwise run on into a letter or digit.

// "进程名：%s--------------------进程ID：%d"
static const char line_template[] = "\xBD\xF8\xB3\xCC\xC3\xFB\xA3\xBA"
                                    "%s"
                                    "--------------------"
                                    "\xBD\xF8\xB3\xCC"
                                    "ID"
                                    "\xA3\xBA"
                                    "%d";

// "创建进行快照失败\n": the snapshot could not be taken.
static const char snapshot_failed[] = "\xB4\xB4\xBD\xA8\xBD\xF8\xD0\xD0"
                                      "\xBF\xEC\xD5\xD5\xCA\xA7\xB0\xDC\n";

static_assert(sizeof line_template == 40 + 1, "the template is 40 bytes");
static_assert(sizeof snapshot_failed == 17 + 1, "the message is 17 bytes");

enum { line_size = 1024 };

// One line for the process that the last read put into the record. The buffer
// is cleared afterwards so that nothing of this line reaches the next one.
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

	CloseHandle(snapshot);
	return output_whole() ? 0 : 1;
}
