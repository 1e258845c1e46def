// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
//
// syscall-probe: makes the system calls that standard input names, one a
// line, each in a child of its own, and writes how each ended, one line
// for each on standard output:
//   NR [A0 ... A5]       a call of the x86_64 ABI (an x32 one is NR with
//                        its ABI bit, 0x40000000, set)
//   i386 NR [A0 ... A2]  a call through int 0x80, the i386 ABI
//   dry NR [A0 ... A5]   the call, stopped by a seccomp filter of the
//                        probe's own before the kernel runs it, unless a
//                        filter already in place refuses it: it fails
//                        with ENOSYS where that filter lets it through
// Numbers are C literals (strtoull base 0); missing arguments are 0. The
// answer is "ok RET", "errno N", "signal N" (the child was killed: SIGSYS
// where a seccomp filter kills, SIGALRM where the call did not return
// within a second) or "exit N" (4: the probe's own filter could not be
// put in place). A clone that makes a child returns its pid: the child
// ends at once. Status 0, or 2 on a line it cannot read.
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct call {
	bool dry = false;
	bool i386 = false;
	unsigned long long nr = 0;
	unsigned long long arg[6] = {};
};

bool parse(char *line, call &c)
{
	char *word = strtok(line, " \t\n");
	if (word && strcmp(word, "dry") == 0) {
		c.dry = true;
		word = strtok(nullptr, " \t\n");
	} else if (word && strcmp(word, "i386") == 0) {
		c.i386 = true;
		word = strtok(nullptr, " \t\n");
	}
	if (!word)
		return false;
	int n = 0;
	for (; word; word = strtok(nullptr, " \t\n"), n++) {
		char *end;
		errno = 0;
		unsigned long long value = strtoull(word, &end, 0);
		if (errno || *end || n > 6 || (c.i386 && n > 3))
			return false;
		if (n == 0)
			c.nr = value;
		else
			c.arg[n - 1] = value;
	}
	return true;
}

long int80(const call &c)
{
#if defined(__x86_64__)
	long ret;
	// The i386 ABI takes its number and first three arguments in eax, ebx,
	// ecx and edx, and answers in eax.
	asm volatile("int $0x80"
	             : "=a"(ret)
	             : "a"(c.nr), "b"(c.arg[0]), "c"(c.arg[1]), "d"(c.arg[2])
	             : "memory");
	return ret;
#else
	(void)c;
	return -ENOSYS;
#endif
}

// A filter that stops call nr before the kernel runs it: with no tracer,
// SECCOMP_RET_TRACE fails the call with ENOSYS. A filter in place that
// refuses it wins, since the kernel takes the most severe answer of all
// filters and an errno is more severe than a trace.
bool stop(unsigned long long nr)
{
	sock_filter code[] = {
	        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
	        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	sock_fprog program = {sizeof code / sizeof code[0], code};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
	       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The call, in the calling process; writes its answer to fd.
void make(const call &c, int fd)
{
	pid_t self = getpid();
	long ret;
	int error = 0;
	if (c.i386) {
		ret = int80(c);
		if (ret < 0 && ret > -4096) {
			error = int(-ret);
			ret = -1;
		}
	} else {
		errno = 0;
		ret = syscall(long(c.nr), c.arg[0], c.arg[1], c.arg[2], c.arg[3], c.arg[4],
		              c.arg[5]);
		error = ret == -1 ? errno : 0;
	}
	// A child that a clone made has nothing to say. (A dry call ran in no
	// kernel, and getpid may be the call that was stopped.)
	if (!c.dry && syscall(SYS_getpid) != self)
		_exit(0);
	char answer[64];
	int n = error ? snprintf(answer, sizeof answer, "errno %d\n", error)
	              : snprintf(answer, sizeof answer, "ok %ld\n", ret);
	if (write(fd, answer, size_t(n)) != n)
		_exit(3);
}

bool probe(const call &c)
{
	int pipefd[2];
	if (pipe2(pipefd, O_CLOEXEC) != 0)
		return false;
	pid_t pid = fork();
	if (pid < 0)
		return false;
	if (pid == 0) {
		close(pipefd[0]);
		alarm(1);
		if (c.dry && !stop(c.nr))
			_exit(4);
		make(c, pipefd[1]);
		_exit(0);
	}
	close(pipefd[1]);
	char answer[64] = {};
	ssize_t got = 0, n;
	while (got < ssize_t(sizeof answer) - 1 &&
	       (n = read(pipefd[0], answer + got, sizeof answer - 1 - size_t(got))) > 0)
		got += n;
	close(pipefd[0]);
	int status;
	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			return false;
	if (got > 0)
		fputs(answer, stdout);
	else if (WIFSIGNALED(status))
		printf("signal %d\n", WTERMSIG(status));
	else
		printf("exit %d\n", WEXITSTATUS(status));
	return fflush(stdout) == 0;
}

} // namespace

int main()
{
	char line[512];
	while (fgets(line, sizeof line, stdin)) {
		call c;
		if (!parse(line, c)) {
			fprintf(stderr, "syscall-probe: cannot read a line\n");
			return 2;
		}
		if (!probe(c)) {
			fprintf(stderr, "syscall-probe: %s\n", strerror(errno));
			return 2;
		}
	}
	return ferror(stdin) ? 2 : 0;
}
