// Process snapshots over /proc.
//
// A snapshot is taken whole when it is created: every numbered entry of the
// process directory that still has a name when it is reached, in the order the
// directory lists them, packed one after another as the process id and the
// name with its terminating zero. Reads walk that copy, so a process that exits
// after the snapshot was taken is still delivered, and one that exited while it
// was being taken is not.

#include "proc_snapshot.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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
	size_t capacity;
	size_t cursor; // where the next read starts
};

// The longest name kept: the record's field less its terminating zero.
const size_t name_max = MAX_PATH - 1;

// Process directories are named by their id in decimal; anything else in the
// directory is not a process.
bool parse_pid(const char *s, DWORD *pid)
{
	uint64_t value = 0;
	size_t digits = 0;

	for (; *s != '\0'; s++, digits++) {
		if (*s < '0' || *s > '9' || digits == 10)
			return false;
		value = value * 10 + (uint64_t)(*s - '0');
	}
	if (digits == 0 || value > UINT32_MAX)
		return false;
	*pid = (DWORD)value;
	return true;
}

// On Windows a file name never holds a control character. Here one could, and
// would let a process split its line or forge another.
void blank_control_bytes(char *name, size_t len)
{
	for (size_t i = 0; i < len; i++) {
		unsigned char c = (unsigned char)name[i];
		if (c < 0x20 || c == 0x7f)
			name[i] = '?';
	}
}

// The kernel's command name, without its line feed; -1, with errno set, when
// it cannot be read.
ssize_t read_comm(int proc_fd, const char *path, char *name)
{
	int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	ssize_t len = read(fd, name, name_max + 1);
	int read_errno = errno;
	close(fd);
	errno = read_errno;
	if (len > 0 && name[len - 1] == '\n')
		len--;
	return len > (ssize_t)name_max ? (ssize_t)name_max : len;
}

// Puts the process's name into name (not terminated) and gives its length: the
// file name of its executable where the system shows it, else the command
// name. Gives -1, with errno set, when neither can be read.
ssize_t read_name(int proc_fd, const char *pid, char *name)
{
	char path[16];
	size_t pid_len = strlen(pid);
	memcpy(path, pid, pid_len);

	char target[PATH_MAX];
	memcpy(path + pid_len, "/exe", sizeof "/exe");
	ssize_t len = readlinkat(proc_fd, path, target, sizeof target);
	if (len <= 0 || (size_t)len == sizeof target) {
		// Kernel threads, zombies and, without privileges, other users'
		// processes keep their executable to themselves.
		memcpy(path + pid_len, "/comm", sizeof "/comm");
		len = read_comm(proc_fd, path, name);
	} else {
		const char *base = (const char *)memrchr(target, '/', (size_t)len);
		base = base != nullptr ? base + 1 : target;
		len -= base - target;
		if ((size_t)len > name_max)
			len = (ssize_t)name_max;
		memcpy(name, base, (size_t)len);
	}
	if (len >= 0)
		blank_control_bytes(name, (size_t)len);
	return len;
}

// A numbered entry whose name cannot be read is left out only when it is no
// process directory, when its process has gone since the directory listed it,
// or when the system hides it from this user (/proc mounted with hidepid);
// leaving it out for any other failure would drop a live process without a
// word, so the snapshot fails instead.
bool gone_or_hidden(int err)
{
	return err == ENOTDIR || err == ENOENT || err == ESRCH || err == EPERM || err == EACCES;
}

snapshot *new_snapshot()
{
	snapshot *snap = (snapshot *)calloc(1, sizeof *snap);
	if (snap != nullptr)
		snap->magic = snapshot_magic;
	return snap;
}

void free_snapshot(snapshot *snap)
{
	snap->magic = 0;
	free(snap->entries);
	free(snap);
}

bool append_entry(snapshot *snap, DWORD pid, const char *name, size_t len)
{
	size_t need = sizeof pid + len + 1;
	if (snap->capacity - snap->size < need) {
		size_t capacity = snap->capacity != 0 ? snap->capacity * 2 : 16384;
		char *entries = (char *)realloc(snap->entries, capacity);
		if (entries == nullptr)
			return false;
		snap->entries = entries;
		snap->capacity = capacity;
	}
	char *at = snap->entries + snap->size;
	memcpy(at, &pid, sizeof pid);
	memcpy(at + sizeof pid, name, len);
	at[sizeof pid + len] = '\0';
	snap->size += need;
	return true;
}

snapshot *from_handle(HANDLE handle)
{
	snapshot *snap = (snapshot *)handle;
	if (handle == nullptr || handle == INVALID_HANDLE_VALUE || snap->magic != snapshot_magic)
		return nullptr;
	return snap;
}

BOOL read_entry(snapshot *snap, PROCESSENTRY32 *pe)
{
	if (snap == nullptr || pe == nullptr || pe->dwSize < sizeof *pe ||
	    snap->cursor >= snap->size)
		return 0;
	const char *at = snap->entries + snap->cursor;
	size_t len = strlen(at + sizeof pe->th32ProcessID);
	memcpy(&pe->th32ProcessID, at, sizeof pe->th32ProcessID);
	memcpy(pe->szExeFile, at + sizeof pe->th32ProcessID, len + 1);
	memset(pe->szExeFile + len + 1, 0, sizeof pe->szExeFile - len - 1);
	snap->cursor += sizeof pe->th32ProcessID + len + 1;
	return 1;
}

// A snapshot of the process tree open at proc_fd, which it closes.
HANDLE snapshot_dir(int proc_fd)
{
	DIR *dir = fdopendir(proc_fd);
	if (dir == nullptr) {
		close(proc_fd);
		return INVALID_HANDLE_VALUE;
	}
	snapshot *snap = new_snapshot();
	bool ok = snap != nullptr;

	while (ok) {
		errno = 0;
		const struct dirent *entry = readdir(dir);
		if (entry == nullptr) {
			ok = errno == 0;
			break;
		}
		DWORD pid;
		char name[MAX_PATH];
		if (!parse_pid(entry->d_name, &pid))
			continue;
		ssize_t len = read_name(proc_fd, entry->d_name, name);
		if (len >= 0)
			ok = append_entry(snap, pid, name, (size_t)len);
		else
			ok = gone_or_hidden(errno);
	}
	closedir(dir);

	if (!ok) {
		if (snap != nullptr)
			free_snapshot(snap);
		return INVALID_HANDLE_VALUE;
	}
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
	return snapshot_dir(proc_fd);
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
	return snapshot_dir(proc_fd);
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
		return 0;
	free_snapshot(snap);
	return 1;
}
