// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// How a process directory of /proc gives a process's id and name: the rules
// alone, on bytes already read, so that every input can be put to them.
#ifndef PROCLIST_LINUX_PROC_NAME_H
#define PROCLIST_LINUX_PROC_NAME_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "win32.h"

// The longest name kept: the record's field less its terminating zero.
const size_t name_max = MAX_PATH - 1;

// Process directories are named by their id in decimal; anything else in the
// directory is not a process.
inline bool parse_pid(const char *s, DWORD *pid)
{
	uint64_t value = 0;
	size_t digits = 0;

	for (; *s != '\0'; s++, digits++) {
		if (*s < '0' || *s > '9' || digits == 10)
			return false;
		value = value * 10 + (uint64_t)(*s - '0');
	}
	if (digits == 0 || value > UINT32_MAX)
		return false;
	*pid = (DWORD)value;
	return true;
}

// On Windows a file name never holds a control character. Here one could, and
// would let a process split its line, forge another or drive the terminal
// that shows it: each byte 0x01 to 0x1F and 0x7F, and each C1 control in
// UTF-8 (C2 80 to C2 9F, the two bytes of one character), becomes one "?". So
// does a zero byte, which would end the name in the record. Every other byte
// stays, as a name may be text of another character set. Gives the name's
// new length.
inline size_t blank_control_bytes(char *name, size_t len)
{
	size_t to = 0;
	for (size_t from = 0; from < len; from++) {
		unsigned char c = (unsigned char)name[from];
		if (c == 0xC2 && from + 1 < len && (unsigned char)name[from + 1] >= 0x80 &&
		    (unsigned char)name[from + 1] <= 0x9F) {
			from++;
			c = '?';
		} else if (c < 0x20 || c == 0x7F) {
			c = '?';
		}
		name[to++] = (char)c;
	}
	return to;
}

// The kernel marks the link of an executable that is no longer where it was
// started from (as after every upgrade of a package) by this at its end.
const char deleted_mark[] = " (deleted)";
const size_t deleted_mark_len = sizeof deleted_mark - 1;

// Whether the link's target ends in the mark, after something: its file may
// be gone, or its name may really end so.
inline bool has_deleted_mark(const char *target, size_t len)
{
	return len > deleted_mark_len &&
	       memcmp(target + len - deleted_mark_len, deleted_mark, deleted_mark_len) == 0;
}

// The name of a process from the target of its executable's link, of len
// bytes, into name (room for name_max bytes, not terminated): the target's
// file name, without the mark where gone says that the file is gone, cut to
// name_max bytes, its controls blanked. Gives its length.
inline size_t exe_file_name(const char *target, size_t len, bool gone, char *name)
{
	if (gone && has_deleted_mark(target, len))
		len -= deleted_mark_len;
	const char *base = (const char *)memrchr(target, '/', len);
	base = base != nullptr ? base + 1 : target;
	len -= (size_t)(base - target);
	if (len > name_max)
		len = name_max;
	memcpy(name, base, len);
	return blank_control_bytes(name, len);
}

// The name of a process from the len bytes read of its command name, in
// place: without the kernel's line feed at its end, cut to name_max bytes,
// its controls blanked. Gives its length.
inline size_t command_name(char *name, size_t len)
{
	if (len > 0 && name[len - 1] == '\n')
		len--;
	if (len > name_max)
		len = name_max;
	return blank_control_bytes(name, len);
}

#endif
