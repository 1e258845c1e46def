// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The formatter, bounded as Windows bounds its own: at most wsprintf_max
// bytes, the terminating zero included.

#include "win32.h"

#include <stdarg.h>
#include <stdio.h>

#include "../listing.h"

static_assert(line_size == wsprintf_max, "the tool's line buffer is the formatter's bound");

int wsprintfA(char *lpOut, const char *lpFmt, ...)
{
	va_list args;

	va_start(args, lpFmt);
	int len = vsnprintf(lpOut, wsprintf_max, lpFmt, args);
	va_end(args);
	if (len < 0) {
		lpOut[0] = '\0';
		return 0;
	}
	return len < wsprintf_max ? len : wsprintf_max - 1;
}
