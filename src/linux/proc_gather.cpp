// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Gathering the processes of a process directory.
//
// The calling thread reads the directory once, in its order, and hands its
// processes out in batches as it goes. Worker threads, started as the batches
// come in, take a batch at a time and read its names into the batch's own
// room, while the directory is still being read; once it has ended the calling
// thread reads names too, waits for every worker and joins the batches in the
// directory's order. A name costs a system call or a few, which the kernel
// serves on every CPU at once, while the directory can be read by one thread
// only: with the workers keeping up, a snapshot takes about as long as reading
// the directory.
//
// Where this process may run on one CPU only, where there are fewer processes
// than two batches hold, or where no thread can be started, the calling thread
// does it all, with the same result.

#include "proc_gather.h"
#include "proc_name.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Processes handed out at a time: enough that taking a batch is rare, few
// enough that the last batches of the directory are shared out evenly.
const size_t batch_pids = 128;

// An entry at its longest: the id, the name and its zero.
const size_t entry_max = sizeof(DWORD) + name_max + 1;

struct listed_pid {
	DWORD pid;
	char dir[12]; // its directory's name: ten digits at most, and a zero
};

// A run of the directory's processes, in its order, with room for all their
// entries at their longest, of which only what is written is ever touched.
struct batch {
	batch *next;
	size_t count;
	listed_pid pids[batch_pids];
	size_t size; // of the entries written
	bool failed; // a live process's name could not be read
	char entries[batch_pids * entry_max];
};

// The batches, as the calling thread hands them out and the workers take
// them. The list is guarded by lock; a batch, once taken, belongs to the
// thread that took it.
struct batch_queue {
	int proc_fd;
	pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
	pthread_cond_t more = PTHREAD_COND_INITIALIZER; // a batch came, or the end
	batch *first = nullptr;                         // every batch, in order
	batch **end = &first;                           // where the next one goes
	batch *untaken = nullptr;                       // the first batch not taken
	bool listed = false;                            // the directory has ended
};

// Reads the kernel's command name into name, name_max + 1 bytes at most: as
// many as the name can keep, and its line feed. Gives the bytes read; -1,
// with errno set, when it cannot be read.
ssize_t read_comm(int proc_fd, const char *path, char *name)
{
	int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	ssize_t len = read(fd, name, name_max + 1);
	int read_errno = errno;
	close(fd);
	errno = read_errno;
	return len;
}

// Whether the executable at path, whose link carries the mark, is really
// gone.
bool exe_gone(int proc_fd, const char *path)
{
	struct stat st;
	return fstatat(proc_fd, path, &st, 0) == 0 && st.st_nlink == 0;
}

// Puts the process's name into name (not terminated; room for name_max + 1
// bytes) and gives its length: the file name of its executable where the
// system shows it, else the command name. Gives -1, with errno set, when
// neither can be read.
ssize_t read_name(int proc_fd, const char *pid, char *name)
{
	char path[sizeof listed_pid::dir + sizeof "/comm"];
	size_t pid_len = strlen(pid);
	memcpy(path, pid, pid_len);

	char target[PATH_MAX];
	memcpy(path + pid_len, "/exe", sizeof "/exe");
	ssize_t len = readlinkat(proc_fd, path, target, sizeof target);
	if (len > 0 && (size_t)len < sizeof target) {
		bool gone = has_deleted_mark(target, (size_t)len) && exe_gone(proc_fd, path);
		return (ssize_t)exe_file_name(target, (size_t)len, gone, name);
	}
	// Kernel threads, zombies and, without privileges, other users'
	// processes keep their executable to themselves.
	memcpy(path + pid_len, "/comm", sizeof "/comm");
	len = read_comm(proc_fd, path, name);
	return len < 0 ? -1 : (ssize_t)command_name(name, (size_t)len);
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

// Reads the names of a batch's processes into its entries.
void read_names(int proc_fd, batch *b)
{
	for (size_t i = 0; i < b->count; i++) {
		char *at = b->entries + b->size;
		ssize_t len = read_name(proc_fd, b->pids[i].dir, at + sizeof(DWORD));
		if (len < 0) {
			b->failed = b->failed || !gone_or_hidden(errno);
			continue;
		}
		memcpy(at, &b->pids[i].pid, sizeof(DWORD));
		at[sizeof(DWORD) + (size_t)len] = '\0';
		b->size += sizeof(DWORD) + (size_t)len + 1;
	}
}

void add_batch(batch_queue *q, batch *b)
{
	pthread_mutex_lock(&q->lock);
	*q->end = b;
	q->end = &b->next;
	if (q->untaken == nullptr)
		q->untaken = b;
	pthread_cond_signal(&q->more);
	pthread_mutex_unlock(&q->lock);
}

void end_listing(batch_queue *q)
{
	pthread_mutex_lock(&q->lock);
	q->listed = true;
	pthread_cond_broadcast(&q->more);
	pthread_mutex_unlock(&q->lock);
}

// What a thread that finds no batch to take does: wait for the directory to
// give one, or go back to reading the directory.
enum class when_none { wait, go_on };

// The next batch whose names nobody reads yet, if need be waiting for the
// directory to give one; null once it has ended and every batch has been
// taken, or, not waiting, when there is none at the moment.
batch *take_batch(batch_queue *q, when_none none)
{
	pthread_mutex_lock(&q->lock);
	while (none == when_none::wait && q->untaken == nullptr && !q->listed)
		pthread_cond_wait(&q->more, &q->lock);
	batch *b = q->untaken;
	if (b != nullptr)
		q->untaken = b->next;
	pthread_mutex_unlock(&q->lock);
	return b;
}

// Reads the names of every batch it can take.
void read_batches(batch_queue *q, when_none none)
{
	for (batch *b; (b = take_batch(q, none)) != nullptr;)
		read_names(q->proc_fd, b);
}

void *worker(void *q)
{
	read_batches((batch_queue *)q, when_none::wait);
	return nullptr;
}

// Threads to start beside the calling one: one for each further CPU that this
// process may run on, up to the most that pay.
long workers_wanted()
{
	cpu_set_t cpus;
	if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
		return 0;
	long n = CPU_COUNT(&cpus);
	return (n < gather_threads_max ? n : gather_threads_max) - 1;
}

// Reads the directory into batches and hands each out when it is full, the
// last one when the directory ends. With each batch after the first it starts
// another worker, until it has as many as it wants or one cannot be started.
// With no worker to come it reads each batch's names itself as it goes, while
// the kernel still has their processes at hand. False where memory ran out;
// cut where reading the directory failed before its end.
bool read_directory(batch_queue *q, DIR *dir, pthread_t *workers, long wanted, long *started,
                    bool *cut)
{
	batch *b = nullptr;
	size_t batches = 0;
	bool ok = true;

	for (;;) {
		errno = 0;
		const struct dirent *entry = readdir(dir);
		if (entry == nullptr) {
			*cut = errno != 0;
			break;
		}
		DWORD pid;
		if (!parse_pid(entry->d_name, &pid))
			continue;
		if (b == nullptr) {
			b = (batch *)malloc(sizeof *b);
			if (b == nullptr) {
				ok = false;
				break;
			}
			b->next = nullptr;
			b->count = 0;
			b->size = 0;
			b->failed = false;
		}
		listed_pid *p = &b->pids[b->count++];
		p->pid = pid;
		memcpy(p->dir, entry->d_name, strlen(entry->d_name) + 1);
		if (b->count < batch_pids)
			continue;
		add_batch(q, b);
		b = nullptr;
		if (++batches > 1 && *started < wanted) {
			if (pthread_create(&workers[*started], nullptr, worker, q) == 0)
				++*started;
			else
				wanted = *started;
		}
		if (wanted == 0)
			read_batches(q, when_none::go_on);
	}
	if (b != nullptr)
		add_batch(q, b);
	end_listing(q);
	return ok;
}

// The batches' entries one after another, in one block; false when a batch
// failed.
bool join_batches(const batch *first, char **entries, size_t *size)
{
	size_t total = 0;
	for (const batch *b = first; b != nullptr; b = b->next) {
		if (b->failed)
			return false;
		total += b->size;
	}
	*entries = nullptr;
	*size = 0;
	if (total == 0)
		return true;
	char *joined = (char *)malloc(total);
	if (joined == nullptr)
		return false;
	size_t at = 0;
	for (const batch *b = first; b != nullptr; b = b->next) {
		memcpy(joined + at, b->entries, b->size);
		at += b->size;
	}
	*entries = joined;
	*size = total;
	return true;
}

} // namespace

bool gather_entries(int proc_fd, char **entries, size_t *size, bool *cut)
{
	*cut = false;
	DIR *dir = fdopendir(proc_fd);
	if (dir == nullptr) {
		close(proc_fd);
		return false;
	}
	batch_queue q;
	q.proc_fd = proc_fd;
	pthread_t workers[gather_threads_max - 1];
	long started = 0;

	bool ok = read_directory(&q, dir, workers, workers_wanted(), &started, cut);
	read_batches(&q, when_none::wait);
	for (long i = 0; i < started; i++)
		pthread_join(workers[i], nullptr);
	closedir(dir);

	ok = ok && join_batches(q.first, entries, size);
	for (batch *b = q.first; b != nullptr;) {
		batch *next = b->next;
		free(b);
		b = next;
	}
	return ok;
}
