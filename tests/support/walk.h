// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Walking a snapshot of the /proc stand-in from a test, as the tool does.
#ifndef PROCLIST_TESTS_WALK_H
#define PROCLIST_TESTS_WALK_H

#include <string>
#include <utility>
#include <vector>

#include "linux/win32.h"

// The processes of a snapshot: each id and name.
using listing = std::vector<std::pair<DWORD, std::string>>;

// Everything that a snapshot delivers, in its order, and, where end is given,
// the last error of the read that ended the walk.
inline listing walk(HANDLE snapshot, DWORD *end = nullptr)
{
	listing entries;
	PROCESSENTRY32 pe;
	pe.dwSize = sizeof pe;
	for (BOOL more = Process32First(snapshot, &pe); more; more = Process32Next(snapshot, &pe))
		entries.emplace_back(pe.th32ProcessID, pe.szExeFile);
	if (end != nullptr)
		*end = GetLastError();
	return entries;
}

#endif
