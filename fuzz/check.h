// What the fuzz targets share: a result that differs from the model's ends
// the run with a report, and libFuzzer keeps the input that did it.
#ifndef PROCLIST_FUZZ_CHECK_H
#define PROCLIST_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

// Ends the run, saying what went wrong, where ok is false.
inline void check(bool ok, const char *what)
{
	if (ok)
		return;
	fprintf(stderr, "fuzz: %s\n", what);
	abort();
}

// Ends the run where the bytes differ from the model's, showing both sides
// in hexadecimal from the first byte that differs.
inline void check_bytes(const char *what, const std::string &expected, const std::string &actual)
{
	if (expected == actual)
		return;
	size_t at = 0;
	while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
		at++;
	fprintf(stderr, "fuzz: %s: %zu bytes expected, %zu given, differing at %zu\n", what,
	        expected.size(), actual.size(), at);
	for (const std::string *side : {&expected, &actual}) {
		fprintf(stderr, "  %s:", side == &expected ? "expected" : "   given");
		for (size_t i = at; i < side->size() && i < at + 48; i++)
			fprintf(stderr, " %02X", (unsigned char)(*side)[i]);
		fprintf(stderr, "%s\n", side->size() > at + 48 ? " ..." : "");
	}
	abort();
}

#endif
