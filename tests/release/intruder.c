/*
 * SPDX-FileCopyrightText: 2026 The proclist developers
 * SPDX-License-Identifier: MIT
 *
 * intruder zombie | thread ID | name: a process that holds a build's id
 * where a look at its first thread, or at the first line of its stat, would
 * miss it. zombie: run with the id, its first thread ends and a second one
 * stays, so that the process reads as a zombie. thread ID: run as root, a
 * second thread alone takes ID by raw setresuid and setresgid, which change
 * that thread's ids alone. name: run with the id, its name makes the first
 * line of its stat read as a zombie's whose parent is init. Each stays at
 * most five minutes, and ends with its parent.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static pid_t parent;
static unsigned long id;

/* stay: the calling thread ends with the process's parent, and stays at
   most five minutes. The parent-death signal is set by the thread whose
   ids are final, since a change of ids clears it. */
static void stay(void)
{
	if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
		_exit(1);
	sleep(300);
	_exit(0);
}

static void *zombie(void *unused)
{
	(void)unused;
	stay();
	return NULL;
}

static void *one_thread(void *unused)
{
	(void)unused;
	if (syscall(SYS_setresgid, id, id, id) != 0 || syscall(SYS_setresuid, id, id, id) != 0) {
		perror("intruder: setresuid");
		_exit(1);
	}
	stay();
	return NULL;
}

int main(int argc, char **argv)
{
	pthread_t thread;

	parent = getppid();
	if (argc == 2 && strcmp(argv[1], "zombie") == 0) {
		if (pthread_create(&thread, NULL, zombie, NULL) != 0)
			return 1;
		/* The first thread alone ends; the process goes on in the other. */
		syscall(SYS_exit, 0);
	} else if (argc == 3 && strcmp(argv[1], "thread") == 0) {
		id = strtoul(argv[2], NULL, 10);
		if (pthread_create(&thread, NULL, one_thread, NULL) != 0)
			return 1;
		pthread_join(thread, NULL);
	} else if (argc == 2 && strcmp(argv[1], "name") == 0) {
		if (prctl(PR_SET_NAME, "x) Z 1 1\n") != 0)
			return 1;
		stay();
	}
	fprintf(stderr, "usage: intruder zombie | thread ID | name\n");
	return 2;
}
