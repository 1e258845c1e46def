// crowd N: starts N processes that only wait, writes "ready" once they all
// run, and ends and reaps them all when its standard input closes or when it
// is told to stop. Each one dies with it, too, however it ends.

#include <errno.h>
#include <signal.h>
#include <stdio.h>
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

// Signals the crowd's own group, which setpgid made: never the caller's.
void end_all(pid_t crowd)
{
	signal(SIGTERM, SIG_IGN);
	kill(-crowd, SIGTERM);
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
	if (setpgid(0, 0) != 0) {
		fprintf(stderr, "crowd: setpgid: %s\n", strerror(errno));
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

	// SIGTERM stays blocked across each fork until the new process no longer
	// runs stop(): caught there, end_all's signal would leave it waiting.
	sigset_t term, unblocked;
	sigemptyset(&term);
	sigaddset(&term, SIGTERM);
	for (long started = 0; started < count && !told_to_stop; started++) {
		sigprocmask(SIG_BLOCK, &term, &unblocked);
		pid_t pid = fork();
		if (pid == 0)
			wait_in_crowd(crowd, &unblocked);
		sigprocmask(SIG_SETMASK, &unblocked, nullptr);
		if (pid < 0) {
			fprintf(stderr, "crowd: started %ld of %ld: %s\n", started, count,
			        strerror(errno));
			end_all(crowd);
			return 1;
		}
	}
	if (!told_to_stop) {
		printf("ready\n");
		fflush(stdout);
	}

	char byte;
	while (!told_to_stop && read(0, &byte, 1) > 0)
		;
	end_all(crowd);
	return 0;
}
