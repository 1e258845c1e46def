// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// inject-faults DLL PROGRAM: runs PROGRAM with DLL loaded into it before any
// of its own code runs, with this process's standard handles, and ends with
// its exit code. The program is started suspended; the DLL's path is written
// into it, a thread of its own loads it there, and then the program runs.
// Where any of that fails: a message on standard error, and status 125.
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

const int own_failure = 125;

int fail(const char *what)
{
	fprintf(stderr, "inject-faults: %s: error %lu\n", what, GetLastError());
	return own_failure;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: inject-faults DLL PROGRAM\n");
		return own_failure;
	}
	const char *dll = argv[1];
	STARTUPINFOA start = {};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	PROCESS_INFORMATION child;
	if (!CreateProcessA(argv[2], NULL, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &start,
	                    &child))
		return fail("starting the program");

	// From here on the program is ours to end where it cannot be made ready.
	int status = own_failure;
	SIZE_T size = strlen(dll) + 1;
	void *remote = VirtualAllocEx(child.hProcess, NULL, size, MEM_COMMIT | MEM_RESERVE,
	                              PAGE_READWRITE);
	// LoadLibraryA is where it is here: kernel32 lies at one address in
	// every process of an architecture.
	LPTHREAD_START_ROUTINE load = (LPTHREAD_START_ROUTINE)(void (*)())GetProcAddress(
	        GetModuleHandleA("kernel32.dll"), "LoadLibraryA");
	HANDLE loader = NULL;
	SIZE_T copied = 0;
	DWORD loaded = 0;
	if (remote == NULL) {
		status = fail("making room in the program");
	} else if (!WriteProcessMemory(child.hProcess, remote, dll, size, &copied) ||
	           copied != size) {
		status = fail("writing the DLL's path into the program");
	} else if ((loader = CreateRemoteThread(child.hProcess, NULL, 0, load, remote, 0, NULL)) ==
	           NULL) {
		status = fail("starting the loading thread");
	} else if (WaitForSingleObject(loader, INFINITE) != WAIT_OBJECT_0 ||
	           !GetExitCodeThread(loader, &loaded)) {
		status = fail("waiting for the DLL to load");
	} else if (loaded == 0) {
		// The DLL may have ended the program, refusing its fault; where
		// it has not, the DLL could not be loaded.
		DWORD code;
		if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0 &&
		    GetExitCodeProcess(child.hProcess, &code))
			status = (int)code;
		else
			status = fail("loading the DLL");
	} else if (ResumeThread(child.hThread) == (DWORD)-1) {
		status = fail("resuming the program");
	} else {
		DWORD code;
		if (WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
		    GetExitCodeProcess(child.hProcess, &code))
			status = (int)code;
		else
			status = fail("waiting for the program");
	}
	if (loader != NULL)
		CloseHandle(loader);
	if (status == own_failure || WaitForSingleObject(child.hProcess, 0) != WAIT_OBJECT_0)
		TerminateProcess(child.hProcess, own_failure);
	CloseHandle(child.hThread);
	CloseHandle(child.hProcess);
	return status;
}
