// The one place that knows which platform the tool is built for. On Windows the
// tool uses the system's own interfaces; elsewhere a stand-in of ours publishes
// the same names.
#ifndef PROCLIST_PLATFORM_H
#define PROCLIST_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#ifndef _WIN64
// The narrow process record as 32-bit Windows lays it out.
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 is 296 bytes on 32-bit Windows");
#endif
#else
#include "posix/win32.h"
#endif

#endif
