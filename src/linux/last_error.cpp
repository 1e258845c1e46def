// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The last error, one for each thread, as the system keeps it.

#include "win32.h"

namespace {

thread_local DWORD last_error;

} // namespace

DWORD GetLastError(void)
{
	return last_error;
}

void SetLastError(DWORD dwErrCode)
{
	last_error = dwErrCode;
}
