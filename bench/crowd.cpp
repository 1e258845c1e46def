// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// crowd N: starts N processes that only wait, writes "ready" once they all
// run, and ends and reaps them all when its standard input closes or when it
// is told to stop. Each one dies with it, too, however it ends. It signals
// only the processes that it started, each by the id that fork gave it: never
// a group, which may be its caller's.

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The most processes asked for: as many as Linux has ids for (PID_MAX_LIMIT
// on a 64-bit system).
const long count_max = 4194304;

volatile sig_atomic_t told_to_stop;

void stop(int)
{
	told_to_stop = 1;
}

// The count, in decimal digits alone, or -1.
long parse_count(const char *text)
{
	long count = 0;
	if (*text == '\0')
		return -1;
	for (; *text != '\0'; text++) {
		if (*text < '0' || *text > '9')
			return -1;
		count = count * 10 + (*text - '0');
		if (count > count_max)
			return -1;
	}
	return count;
}

// Ends the started processes and reaps every child. None is reaped before,
// so no id can have gone to another process yet.
void end_all(const pid_t *started, long count)
{
	for (long i = 0; i < count; i++)
		kill(started[i], SIGTERM);
	while (wait(nullptr) > 0 || errno == EINTR)
		;
}

// One process of the crowd: it waits until the crowd ends it, or dies with it.
[[noreturn]] void wait_in_crowd(pid_t crowd, const sigset_t *unblocked)
{
	signal(SIGTERM, SIG_DFL);
	sigprocmask(SIG_SETMASK, unblocked, nullptr);
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != crowd)
		_exit(0);
	for (;;)
		pause();
}

} // namespace

int main(int argc, char **argv)
{
	long count = argc == 2 ? parse_count(argv[1]) : -1;
	if (count < 0) {
		fprintf(stderr, "usage: crowd N (0 to %ld)\n", count_max);
		return 2;
	}
	pid_t *started = (pid_t *)malloc((size_t)(count > 0 ? count : 1) * sizeof *started);
	if (started == nullptr) {
		fprintf(stderr, "crowd: no memory for %ld processes\n", count);
		return 1;
	}
	pid_t crowd = getpid();
	struct sigaction action = {};
	action.sa_handler = stop;
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGHUP, &action, nullptr);
	// A bench stopped while the crowd starts reads no "ready": crowd must
	// still end its processes then.
	signal(SIGPIPE, SIG_IGN);
	// Its processes stay to be reaped, and keep their ids until they are,
	// even where the caller ignored SIGCHLD, which exec would hand down.
	signal(SIGCHLD, SIG_DFL);

	// SIGTERM stays blocked across each fork until the new process no longer
	// runs stop(): caught there, end_all's signal would leave it waiting.
	sigset_t term, unblocked;
	sigemptyset(&term);
	sigaddset(&term, SIGTERM);
	long running = 0;
	for (; running < count && !told_to_stop; running++) {
		sigprocmask(SIG_BLOCK, &term, &unblocked);
		pid_t pid = fork();
		if (pid == 0)
			wait_in_crowd(crowd, &unblocked);
		sigprocmask(SIG_SETMASK, &unblocked, nullptr);
		if (pid < 0) {
			fprintf(stderr, "crowd: started %ld of %ld: %s\n", running, count,
			        strerror(errno));
			end_all(started, running);
			free(started);
			return 1;
		}
		started[running] = pid;
	}
	if (!told_to_stop) {
		printf("ready\n");
		fflush(stdout);
	}

	char byte;
	while (!told_to_stop && read(0, &byte, 1) > 0)
		;
	end_all(started, running);
	free(started);
	return 0;
}
