// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// proclist-faults.dll: loaded into a program before it runs (inject-faults
// does that), it points the program's import slots for the process snapshot
// calls, and those of the program and of msvcrt.dll for WriteFile, at stubs
// that fail as PROCLIST_FAULT says, and reports every call of them on
// standard error as one line:
//   fault: snapshot -> ok             fault: snapshot -> failed error=E
//   fault: first -> 1                 fault: next -> 0 error=E
//   fault: close
//   fault: write N -> W               fault: write N -> W failed error=E
// The fault, one of those of faults/fault_grammar.h; any other, PROCLIST_FAULT
// unset included, is refused: the DLL says so on standard error and ends the
// program with status fault_refused.
#include <windows.h>
#include <tlhelp32.h>

#include "faults/fault_grammar.h"

namespace {

asked_fault the_fault;
HANDLE the_snapshot = INVALID_HANDLE_VALUE;
DWORD next_calls;
DWORD bytes_passed;

typedef HANDLE(WINAPI *snapshot_fn)(DWORD, DWORD);
typedef BOOL(WINAPI *read_fn)(HANDLE, LPPROCESSENTRY32);
typedef BOOL(WINAPI *close_fn)(HANDLE);
typedef BOOL(WINAPI *write_fn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

snapshot_fn real_snapshot;
read_fn real_first;
read_fn real_next;
close_fn real_close;
write_fn real_write;

// One line on standard error, written past the stubs, leaving the last error
// as it was.
void report(const char *format, ...)
{
	DWORD saved = GetLastError();
	char line[256];
	va_list args;
	va_start(args, format);
	int len = wvsprintfA(line, format, args);
	va_end(args);
	DWORD written;
	line[len++] = '\n';
	real_write(GetStdHandle(STD_ERROR_HANDLE), line, (DWORD)len, &written, NULL);
	SetLastError(saved);
}

HANDLE WINAPI fault_snapshot(DWORD flags, DWORD pid)
{
	if (the_fault.kind == fault_kind::snapshot) {
		report("fault: snapshot -> failed error=%lu", (DWORD)the_fault.error);
		SetLastError(the_fault.error);
		return INVALID_HANDLE_VALUE;
	}
	HANDLE snapshot = real_snapshot(flags, pid);
	if (snapshot == INVALID_HANDLE_VALUE) {
		report("fault: snapshot -> failed error=%lu", GetLastError());
	} else {
		the_snapshot = snapshot;
		report("fault: snapshot -> ok");
	}
	return snapshot;
}

BOOL reported_read(const char *which, BOOL ok)
{
	if (ok)
		report("fault: %s -> 1", which);
	else
		report("fault: %s -> 0 error=%lu", which, GetLastError());
	return ok;
}

BOOL WINAPI fault_first(HANDLE snapshot, LPPROCESSENTRY32 pe)
{
	if (the_fault.kind == fault_kind::first) {
		SetLastError(the_fault.error);
		return reported_read("first", FALSE);
	}
	return reported_read("first", real_first(snapshot, pe));
}

BOOL WINAPI fault_next(HANDLE snapshot, LPPROCESSENTRY32 pe)
{
	if (the_fault.kind == fault_kind::next && ++next_calls >= the_fault.n) {
		SetLastError(the_fault.error);
		return reported_read("next", FALSE);
	}
	return reported_read("next", real_next(snapshot, pe));
}

BOOL WINAPI fault_close(HANDLE handle)
{
	if (handle == the_snapshot && handle != INVALID_HANDLE_VALUE)
		report("fault: close");
	return real_close(handle);
}

BOOL WINAPI fault_write(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                        LPOVERLAPPED overlapped)
{
	bool limited = the_fault.kind == fault_kind::write || the_fault.kind == fault_kind::broken;
	bool broken = the_fault.kind == fault_kind::broken && bytes_passed >= the_fault.n;
	// Only standard output: the report's own writes go past the stubs.
	if (!limited || file != GetStdHandle(STD_OUTPUT_HANDLE) ||
	    (!broken && size <= the_fault.n - bytes_passed)) {
		BOOL ok = real_write(file, buffer, size, written, overlapped);
		DWORD done = ok && written != NULL ? *written : 0;
		if (limited)
			bytes_passed += done;
		if (ok)
			report("fault: write %lu -> %lu", size, done);
		else
			report("fault: write %lu -> %lu failed error=%lu", size, done,
			       GetLastError());
		return ok;
	}
	DWORD part = broken ? 0 : the_fault.n - bytes_passed;
	DWORD done = 0;
	if (part > 0 && !real_write(file, buffer, part, &done, overlapped))
		done = 0;
	bytes_passed += done;
	if (written != NULL)
		*written = done;
	report("fault: write %lu -> %lu failed error=%lu", size, done, (DWORD)the_fault.error);
	SetLastError(the_fault.error);
	return FALSE;
}

// Points every import slot of module that names one of kernel32's calls
// below, or holds its address, at its stub.
void patch_imports(HMODULE module)
{
	struct stub {
		const char *name;
		void *real;
		void *with;
	};
	const stub stubs[] = {
	        {"CreateToolhelp32Snapshot", (void *)real_snapshot, (void *)fault_snapshot},
	        {"Process32First", (void *)real_first, (void *)fault_first},
	        {"Process32Next", (void *)real_next, (void *)fault_next},
	        {"CloseHandle", (void *)real_close, (void *)fault_close},
	        {"WriteFile", (void *)real_write, (void *)fault_write},
	};
	BYTE *base = (BYTE *)module;
	IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
	IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
	if (dir.VirtualAddress == 0)
		return;
	for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress);
	     d->Name != 0; d++) {
		IMAGE_THUNK_DATA *slot = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
		IMAGE_THUNK_DATA *names =
		        d->OriginalFirstThunk != 0
		                ? (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk)
		                : NULL;
		for (size_t i = 0; slot[i].u1.Function != 0; i++) {
			const char *name = NULL;
			if (names != NULL && !IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
				BYTE *by_name = base + names[i].u1.AddressOfData;
				name = (const char *)((IMAGE_IMPORT_BY_NAME *)by_name)->Name;
			}
			for (const stub &s : stubs) {
				bool named = name != NULL && lstrcmpA(name, s.name) == 0;
				if (!named && (void *)slot[i].u1.Function != s.real)
					continue;
				DWORD was;
				VirtualProtect(&slot[i], sizeof slot[i], PAGE_READWRITE, &was);
				slot[i].u1.Function = (ULONG_PTR)s.with;
				VirtualProtect(&slot[i], sizeof slot[i], was, &was);
			}
		}
	}
}

void start()
{
	HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
	real_snapshot =
	        (snapshot_fn)(void (*)())GetProcAddress(kernel32, "CreateToolhelp32Snapshot");
	real_first = (read_fn)(void (*)())GetProcAddress(kernel32, "Process32First");
	real_next = (read_fn)(void (*)())GetProcAddress(kernel32, "Process32Next");
	real_close = (close_fn)(void (*)())GetProcAddress(kernel32, "CloseHandle");
	real_write = (write_fn)(void (*)())GetProcAddress(kernel32, "WriteFile");

	char text[64];
	SetLastError(0);
	DWORD len = GetEnvironmentVariableA("PROCLIST_FAULT", text, sizeof text);
	bool set = len > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
	if (len >= sizeof text || !set || !parse_fault(len > 0 ? text : "", &the_fault)) {
		if (len >= sizeof text)
			lstrcpyA(text, "(too long)");
		report(set ? "fault: refused: PROCLIST_FAULT=%s is no fault"
		           : "fault: refused: PROCLIST_FAULT is not set%s",
		       set ? text : "");
		TerminateProcess(GetCurrentProcess(), fault_refused);
	}
	patch_imports(GetModuleHandleA(NULL));
	HMODULE msvcrt = GetModuleHandleA("msvcrt.dll");
	if (msvcrt != NULL)
		patch_imports(msvcrt);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
	if (reason == DLL_PROCESS_ATTACH)
		start();
	return TRUE;
}
