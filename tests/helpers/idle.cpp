// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// idle [PARENT]: a process for the tests to list. It waits until it is ended,
// and dies with the process that started it, however that ends: PARENT, where
// given, is that process's id, so that a parent that died before the death
// signal was set is noticed too.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	pid_t parent = argc > 1 ? (pid_t)atol(argv[1]) : getppid();
	if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
		return 1;
	for (;;)
		pause();
}
