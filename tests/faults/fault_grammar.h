// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The one fault that a fault run injects, as PROCLIST_FAULT names it (N and E
// in decimal, E a Windows error code):
//   none, or empty  nothing fails
//   snapshot:E      the snapshot cannot be taken
//   first:E         the first read fails
//   next:N:E        the Nth next read fails, and every one after it
//   write:N:E       N bytes of standard output pass; a write that would go
//                   past them writes what fits and fails, as on a full disk
//                   (a write of no bytes still passes)
//   broken:N:E      as write, and once N bytes have passed every write
//                   fails, of no bytes too, as a handle whose far end has gone
// Anything else is no fault, and is refused: a run never takes it for none.
// Read by the Windows fault DLL, the Linux layer and the tests alike, so it
// uses nothing of either platform.
#ifndef PROCLIST_TESTS_FAULT_GRAMMAR_H
#define PROCLIST_TESTS_FAULT_GRAMMAR_H

#include <stdint.h>

enum class fault_kind { none, snapshot, first, next, write, broken };

struct asked_fault {
	fault_kind kind;
	uint32_t n;
	uint32_t error;
};

// How a run that refuses its fault ends.
const int fault_refused = 124;

namespace fault_grammar {

// A decimal number of 32 bits at most, moving at past it.
inline bool number(const char **at, uint32_t *value)
{
	const char *p = *at;
	uint64_t v = 0;
	if (*p < '0' || *p > '9')
		return false;
	for (; *p >= '0' && *p <= '9'; p++) {
		v = v * 10 + (uint64_t)(*p - '0');
		if (v > 0xFFFFFFFFu)
			return false;
	}
	*value = (uint32_t)v;
	*at = p;
	return true;
}

// Whether text starts with prefix, moving text past it.
inline bool starts(const char **text, const char *prefix)
{
	const char *t = *text;
	for (; *prefix != '\0'; prefix++, t++)
		if (*t != *prefix)
			return false;
	*text = t;
	return true;
}

} // namespace fault_grammar

// Whether text names a fault, and which.
inline bool parse_fault(const char *text, asked_fault *f)
{
	using namespace fault_grammar;
	struct kind_name {
		const char *name;
		fault_kind kind;
		bool counted; // takes N before E
	};
	const kind_name kinds[] = {
	        {"snapshot:", fault_kind::snapshot, false}, {"first:", fault_kind::first, false},
	        {"next:", fault_kind::next, true},          {"write:", fault_kind::write, true},
	        {"broken:", fault_kind::broken, true},
	};
	const char *at = text;
	if (*at == '\0' || (starts(&at, "none") && *at == '\0')) {
		*f = {fault_kind::none, 0, 0};
		return true;
	}
	for (const kind_name &k : kinds) {
		at = text;
		if (!starts(&at, k.name))
			continue;
		f->kind = k.kind;
		f->n = 0;
		if (k.counted && !(number(&at, &f->n) && *at++ == ':'))
			return false;
		return number(&at, &f->error) && *at == '\0';
	}
	return false;
}

#endif
