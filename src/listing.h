// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// What the tool writes: its texts, as their code page 936 (GBK) bytes, and
// the buffer that each process line is made in. The decoder reads the same
// texts back.
#ifndef PROCLIST_LISTING_H
#define PROCLIST_LISTING_H

#include <stddef.h>

// Each literal is split where a hex escape would otherwise run on into a
// letter or digit.

// "进程名：", before the executable name.
#define PROCLIST_NAME_LABEL "\xBD\xF8\xB3\xCC\xC3\xFB\xA3\xBA"

// "--------------------进程ID：", between the name and the id.
#define PROCLIST_ID_LABEL                                                                          \
	"--------------------"                                                                     \
	"\xBD\xF8\xB3\xCC"                                                                         \
	"ID"                                                                                       \
	"\xA3\xBA"

// "进程名：%s--------------------进程ID：%d"
static const char line_template[] = PROCLIST_NAME_LABEL "%s" PROCLIST_ID_LABEL "%d";

// "创建进行快照失败\n": the snapshot could not be taken.
static const char snapshot_failed[] = "\xB4\xB4\xBD\xA8\xBD\xF8\xD0\xD0"
                                      "\xBF\xEC\xD5\xD5\xCA\xA7\xB0\xDC\n";

static_assert(sizeof line_template == 40 + 1, "the template is 40 bytes");
static_assert(sizeof snapshot_failed == 17 + 1, "the message is 17 bytes");

// The line buffer: wsprintfA writes at most this many bytes, its terminating
// zero included.
const size_t line_size = 1024;

#endif
