// The formatter, bounded as Windows bounds its own: at most 1024 bytes, the
// terminating zero included.

#include "win32.h"

#include <stdarg.h>
#include <stdio.h>

int wsprintfA(char *lpOut, const char *lpFmt, ...)
{
	enum { out_max = 1024 };
	va_list args;

	va_start(args, lpFmt);
	int len = vsnprintf(lpOut, out_max, lpFmt, args);
	va_end(args);
	if (len < 0) {
		lpOut[0] = '\0';
		return 0;
	}
	return len < out_max ? len : out_max - 1;
}
