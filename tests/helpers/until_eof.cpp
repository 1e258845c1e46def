// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// until-eof: a process for the tests to list, on Linux or on Windows. It
// reads its standard input until that ends, which it does when the test that
// holds the other end of the pipe closes it or ends, however it ends, and
// then exits.
#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <unistd.h>
#endif

int main()
{
	char buffer[512];
#ifdef _WIN32
	HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
	DWORD got;
	while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
	}
#else
	ssize_t got;
	while ((got = read(0, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
	}
#endif
	return 0;
}
