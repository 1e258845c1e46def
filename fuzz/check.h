// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// What the fuzz targets share: a result that differs from the model's ends
// the run with a report, and libFuzzer keeps the input that did it.
#ifndef PROCLIST_FUZZ_CHECK_H
#define PROCLIST_FUZZ_CHECK_H

#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The ways that a model tells apart, the refusals above all: each a pattern
// of fnmatch(3), and whether an input took it. Where PROCLIST_FUZZ_WAYS is
// set, the end of the run names each way that no input took and fails if
// there is one, since a corpus that never tries a refusal lets a fault in it
// pass.
struct way_list {
	std::vector<std::string> patterns;
	std::vector<bool> taken;
};

inline way_list &ways()
{
	static way_list *list = new way_list;
	return *list;
}

inline void report_ways()
{
	const way_list &list = ways();
	size_t untaken = 0;
	for (size_t i = 0; i < list.patterns.size(); i++) {
		if (!list.taken[i]) {
			fprintf(stderr, "fuzz: no input takes the way \"%s\"\n",
			        list.patterns[i].c_str());
			untaken++;
		}
	}
	if (untaken > 0) {
		fprintf(stderr, "fuzz: %zu of %zu ways untaken\n", untaken, list.patterns.size());
		fflush(stderr);
		_exit(1);
	}
	fprintf(stderr, "fuzz: the inputs take each of the %zu ways\n", list.patterns.size());
}

// Adds a way, once for each, before the first input runs.
inline void add_way(const std::string &pattern)
{
	way_list &list = ways();
	if (list.patterns.empty() && getenv("PROCLIST_FUZZ_WAYS") != nullptr)
		atexit(report_ways);
	list.patterns.push_back(pattern);
	list.taken.push_back(false);
}

// The bytes of a pattern that stand for themselves.
inline size_t literal_bytes(const std::string &pattern)
{
	size_t n = 0;
	for (size_t i = 0; i < pattern.size(); i++) {
		if (pattern[i] == '\\')
			i++;
		if (pattern[i] != '*')
			n++;
	}
	return n;
}

// Marks as taken the way that one of texts is of: where two patterns match,
// the one that spells out more of its text. Ends the run where none does, as
// the model then knows not what happened.
inline void took(const std::vector<std::string> &texts)
{
	way_list &list = ways();
	size_t best = (size_t)-1, best_bytes = 0;
	for (const std::string &text : texts) {
		for (size_t i = 0; i < list.patterns.size(); i++) {
			size_t bytes = literal_bytes(list.patterns[i]);
			if (fnmatch(list.patterns[i].c_str(), text.c_str(), 0) == 0 &&
			    (best == (size_t)-1 || bytes > best_bytes)) {
				best = i;
				best_bytes = bytes;
			}
		}
	}
	if (best == (size_t)-1) {
		fprintf(stderr, "fuzz: a way that the model knows not: %s\n",
		        texts.empty() ? "" : texts[0].c_str());
		abort();
	}
	list.taken[best] = true;
}

inline void took(const std::string &text)
{
	took(std::vector<std::string>{text});
}

#endif
