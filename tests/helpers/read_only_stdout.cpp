// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// read-only-stdout FILE PROGRAM: runs PROGRAM with FILE, opened for reading
// only, as its standard output handle, as a parent may hand one down, and
// ends with its exit code. 2 where FILE or PROGRAM cannot be used.
#include <windows.h>

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
	HANDLE out = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
	                         &inherited, OPEN_EXISTING, 0, NULL);
	if (out == INVALID_HANDLE_VALUE)
		return 2;
	STARTUPINFOA start = {};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	start.hStdOutput = out;
	start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	PROCESS_INFORMATION child;
	if (!CreateProcessA(argv[2], NULL, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child))
		return 2;
	CloseHandle(out);
	DWORD code = 2;
	WaitForSingleObject(child.hProcess, INFINITE);
	GetExitCodeProcess(child.hProcess, &code);
	CloseHandle(child.hThread);
	CloseHandle(child.hProcess);
	return (int)code;
}
