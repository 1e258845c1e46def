// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Reading every process of a process directory: its id and its name.
#ifndef PROCLIST_LINUX_PROC_GATHER_H
#define PROCLIST_LINUX_PROC_GATHER_H

#include <stddef.h>

#include "win32.h"

// Reads the process directory open at proc_fd, which it closes, in the
// directory's order, and gives its processes packed one after another as the
// id (a DWORD) and the name with its terminating zero, in memory of malloc's
// that the caller frees. A process that has gone, or that the system hides
// from this user, is left out. False when the directory cannot be opened, or
// memory or a live process's name cannot be read; nothing is kept then. Where
// reading the directory fails part-way, the processes listed before are kept
// and cut is set; it is clear where the directory was read to its end.
//
// The names are read by as many threads as pays, at most gather_threads_max
// of them with the calling thread, all of them ended before it returns.
bool gather_entries(int proc_fd, char **entries, size_t *size, bool *cut);

// Only one thread can read the directory, and a name costs up to ten times
// what its directory entry does (without privileges, where the command name
// is read): on 15 cores, 20,000 processes were listed fastest with a thread
// on every core, and more threads than this would only wait for the
// directory.
const long gather_threads_max = 16;

#endif
