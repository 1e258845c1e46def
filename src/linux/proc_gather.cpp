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

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest name kept: the record's field less its terminating zero.
const size_t name_max = MAX_PATH - 1;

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
// would let a process split its line, forge another or drive the terminal
// that shows it: each byte 0x01 to 0x1F and 0x7F, and each C1 control in
// UTF-8 (C2 80 to C2 9F, the two bytes of one character), becomes one "?".
// Every other byte stays, as a name may be text of another character set.
// Gives the name's new length.
size_t blank_control_bytes(char *name, size_t len)
{
	size_t to = 0;
	for (size_t from = 0; from < len; from++) {
		unsigned char c = (unsigned char)name[from];
		if (c == 0xC2 && from + 1 < len && (unsigned char)name[from + 1] >= 0x80 &&
		    (unsigned char)name[from + 1] <= 0x9F) {
			from++;
			c = '?';
		} else if (c < 0x20 || c == 0x7F) {
			c = '?';
		}
		name[to++] = (char)c;
	}
	return to;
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

// The kernel marks the link of an executable that is no longer where it was
// started from (as after every upgrade of a package) by this at its end.
const char deleted_mark[] = " (deleted)";
const size_t deleted_mark_len = sizeof deleted_mark - 1;

// Whether the link's target carries the mark because its file is gone, and
// not because its name really ends so.
bool exe_deleted(int proc_fd, const char *path, const char *target, size_t len)
{
	if (len <= deleted_mark_len ||
	    memcmp(target + len - deleted_mark_len, deleted_mark, deleted_mark_len) != 0)
		return false;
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
	if (len <= 0 || (size_t)len == sizeof target) {
		// Kernel threads, zombies and, without privileges, other users'
		// processes keep their executable to themselves.
		memcpy(path + pid_len, "/comm", sizeof "/comm");
		len = read_comm(proc_fd, path, name);
	} else {
		if (exe_deleted(proc_fd, path, target, (size_t)len))
			len -= (ssize_t)deleted_mark_len;
		const char *base = (const char *)memrchr(target, '/', (size_t)len);
		base = base != nullptr ? base + 1 : target;
		len -= base - target;
		if ((size_t)len > name_max)
			len = (ssize_t)name_max;
		memcpy(name, base, (size_t)len);
	}
	if (len >= 0)
		len = (ssize_t)blank_control_bytes(name, (size_t)len);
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
// the kernel still has their processes at hand.
bool read_directory(batch_queue *q, DIR *dir, pthread_t *workers, long wanted, long *started)
{
	batch *b = nullptr;
	size_t batches = 0;
	bool ok = true;

	for (;;) {
		errno = 0;
		const struct dirent *entry = readdir(dir);
		if (entry == nullptr) {
			ok = errno == 0;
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

bool gather_entries(int proc_fd, char **entries, size_t *size)
{
	DIR *dir = fdopendir(proc_fd);
	if (dir == nullptr) {
		close(proc_fd);
		return false;
	}
	batch_queue q;
	q.proc_fd = proc_fd;
	pthread_t workers[gather_threads_max - 1];
	long started = 0;

	bool ok = read_directory(&q, dir, workers, workers_wanted(), &started);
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
