// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Process snapshots over /proc.
//
// A snapshot is taken whole when it is created: every numbered entry of the
// process directory that still has a name when it is reached, in the order the
// directory lists them, packed one after another as the process id and the
// name with its terminating zero. Reads walk that copy, so a process that exits
// after the snapshot was taken is still delivered, and one that exited while it
// was being taken is not. Where the directory could not be read to its end,
// the snapshot holds what was, and its walk ends with a read fault rather
// than at the end of the list.

#include "proc_gather.h"
#include "proc_snapshot.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

const uint32_t snapshot_magic = 0x50524f43;

struct snapshot {
	uint32_t magic;
	char *entries; // DWORD pid, then the name and its zero, again and again
	size_t size;
	size_t cursor; // where the next read starts
	DWORD end;     // why the walk ends after the last entry
};

snapshot *new_snapshot()
{
	snapshot *snap = (snapshot *)calloc(1, sizeof *snap);
	if (snap != nullptr) {
		snap->magic = snapshot_magic;
		snap->end = ERROR_NO_MORE_FILES;
	}
	return snap;
}

void free_snapshot(snapshot *snap)
{
	snap->magic = 0;
	free(snap->entries);
	free(snap);
}

snapshot *from_handle(HANDLE handle)
{
	snapshot *snap = (snapshot *)handle;
	if (handle == nullptr || handle == INVALID_HANDLE_VALUE || snap->magic != snapshot_magic)
		return nullptr;
	return snap;
}

// Zero, with err as the last error.
BOOL failed(DWORD err)
{
	SetLastError(err);
	return 0;
}

BOOL read_entry(snapshot *snap, PROCESSENTRY32 *pe)
{
	if (snap == nullptr)
		return failed(ERROR_INVALID_HANDLE);
	if (pe == nullptr || pe->dwSize < sizeof *pe)
		return failed(ERROR_INVALID_PARAMETER);
	if (snap->cursor >= snap->size)
		return failed(snap->end);
	const char *at = snap->entries + snap->cursor;
	size_t len = strlen(at + sizeof pe->th32ProcessID);
	memcpy(&pe->th32ProcessID, at, sizeof pe->th32ProcessID);
	memcpy(pe->szExeFile, at + sizeof pe->th32ProcessID, len + 1);
	memset(pe->szExeFile + len + 1, 0, sizeof pe->szExeFile - len - 1);
	snap->cursor += sizeof pe->th32ProcessID + len + 1;
	return 1;
}

// Takes the snapshot of the process directory open at proc_fd, which it
// closes.
HANDLE snapshot_of(int proc_fd)
{
	snapshot *snap = new_snapshot();
	if (snap == nullptr) {
		close(proc_fd);
		return INVALID_HANDLE_VALUE;
	}
	bool cut;
	if (!gather_entries(proc_fd, &snap->entries, &snap->size, &cut)) {
		free_snapshot(snap);
		return INVALID_HANDLE_VALUE;
	}
	if (cut)
		snap->end = ERROR_READ_FAULT;
	return snap;
}

// The system's processes: /proc, where a process file system is mounted on
// it. Without one, /proc is an empty directory or some other file system,
// and shows none of this machine's processes.
HANDLE snapshot_system()
{
	int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (proc_fd < 0)
		return INVALID_HANDLE_VALUE;
	struct statfs fs;
	if (fstatfs(proc_fd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
		close(proc_fd);
		return INVALID_HANDLE_VALUE;
	}
	return snapshot_of(proc_fd);
}

// Puts /dev/null, open for reading only, on file descriptor 1, so that
// nothing can be written there while it is held.
bool hold_stdout()
{
	int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (fd < 0 || fd == 1)
		return fd == 1;
	bool held = dup3(fd, 1, O_CLOEXEC) == 1;
	close(fd);
	return held;
}

} // namespace

HANDLE snapshot_proc_tree(const char *proc_root)
{
	int proc_fd = open(proc_root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (proc_fd < 0)
		return INVALID_HANDLE_VALUE;
	return snapshot_of(proc_fd);
}

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID)
{
	(void)th32ProcessID; // a process snapshot always holds every process
	if ((dwFlags & TH32CS_SNAPPROCESS) == 0) {
		snapshot *snap = new_snapshot();
		return snap != nullptr ? snap : INVALID_HANDLE_VALUE;
	}
	// With standard output closed, the first file opened here would take
	// its number, and the listing would be written into it.
	bool hold = fcntl(1, F_GETFD) < 0 && errno == EBADF;
	if (hold && !hold_stdout())
		return INVALID_HANDLE_VALUE;
	HANDLE snap = snapshot_system();
	if (hold)
		close(1);
	return snap;
}

BOOL Process32First(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	snapshot *snap = from_handle(hSnapshot);
	if (snap != nullptr)
		snap->cursor = 0;
	return read_entry(snap, lppe);
}

BOOL Process32Next(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	return read_entry(from_handle(hSnapshot), lppe);
}

BOOL CloseHandle(HANDLE hObject)
{
	snapshot *snap = from_handle(hObject);
	if (snap == nullptr)
		return failed(ERROR_INVALID_HANDLE);
	free_snapshot(snap);
	return 1;
}
