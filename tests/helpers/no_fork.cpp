// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Preloaded into a test program, makes every fork and posix_spawn fail as
// they do where the system has no room for another process.
#include <errno.h>
#include <spawn.h>
#include <unistd.h>

extern "C" pid_t fork(void)
{
	errno = EAGAIN;
	return -1;
}

extern "C" int posix_spawn(pid_t *, const char *, const posix_spawn_file_actions_t *,
                           const posix_spawnattr_t *, char *const[], char *const[])
{
	return EAGAIN;
}
