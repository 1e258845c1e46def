// Reading every process of a process directory: its id and its name.
#ifndef PROCLIST_POSIX_PROC_GATHER_H
#define PROCLIST_POSIX_PROC_GATHER_H

#include <stddef.h>

#include "win32.h"

// Reads the process directory open at proc_fd, which it closes, in the
// directory's order, and gives its processes packed one after another as the
// id (a DWORD) and the name with its terminating zero, in memory of malloc's
// that the caller frees. A process whose name can no longer be read has gone
// and is left out. False when the directory or memory fails; nothing is kept.
//
// The names are read by as many threads as pays, all of them ended before it
// returns.
bool gather_entries(int proc_fd, char **entries, size_t *size);

#endif
