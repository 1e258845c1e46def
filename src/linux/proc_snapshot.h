// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The snapshot's own way in, for reading a process tree other than /proc.
#ifndef PROCLIST_LINUX_PROC_SNAPSHOT_H
#define PROCLIST_LINUX_PROC_SNAPSHOT_H

#include "win32.h"

// A snapshot of the processes listed in proc_root, laid out as /proc is.
HANDLE snapshot_proc_tree(const char *proc_root);

#endif
