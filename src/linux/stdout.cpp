// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Standard output: file descriptor 1.

#include "win32.h"

#include <fcntl.h>

bool has_standard_output(void)
{
	int flags = fcntl(1, F_GETFL);
	return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}
