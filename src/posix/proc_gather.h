// Reading every process of a process directory: its id and its name.
#ifndef PROCLIST_POSIX_PROC_GATHER_H
#define PROCLIST_POSIX_PROC_GATHER_H

#include <stddef.h>

#include "win32.h"

// Reads the process directory open at proc_fd, which it closes, in the
// directory's order, and gives its processes packed one after another as the
// id (a DWORD) and the name with its terminating zero, in memory of malloc's
// that the caller frees. A process that has gone, or that the system hides
// from this user, is left out. False when the directory, memory or a live
// process's name cannot be read; nothing is kept then.
//
// The names are read by as many threads as pays, all of them ended before it
// returns.
bool gather_entries(int proc_fd, char **entries, size_t *size);

#endif
