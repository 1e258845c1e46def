// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The Linux layer's reading of a process directory's name as its id, held
// against the rule: one to ten decimal digits, no sign, no other byte, of a
// value within 32 bits; anything else is not a process. Each way that the
// rule tells a name apart by is one of the target's ways.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "check.h"
#include "linux/proc_name.h"

namespace {

const char *const no_name = "no process: an empty name";
const char *const not_digits = "no process: a byte that is no digit";
const char *const too_long = "no process: more than ten digits";
const char *const too_large = "no process: past 32 bits";
const char *const a_process = "a process";

bool model(const std::string &name, uint32_t *pid)
{
	if (ways().patterns.empty()) {
		for (const char *way : {no_name, not_digits, too_long, too_large, a_process})
			add_way(way);
	}
	if (name.empty()) {
		took(no_name);
		return false;
	} else if (name.find_first_not_of("0123456789") != std::string::npos) {
		took(not_digits);
		return false;
	} else if (name.size() > 10) {
		took(too_long);
		return false;
	}
	unsigned long long value = std::stoull(name);
	if (value > 0xFFFFFFFFull) {
		took(too_large);
		return false;
	}
	took(a_process);
	*pid = (uint32_t)value;
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A directory's name, as readdir gives it, ends at its first zero byte.
	std::string name((const char *)data, strnlen((const char *)data, size));
	uint32_t expected = 0;
	bool is_process = model(name, &expected);
	// In memory of its own size, where a read past its zero is seen.
	std::unique_ptr<char[]> dir(new char[name.size() + 1]);
	memcpy(dir.get(), name.c_str(), name.size() + 1);
	DWORD pid = 0;
	bool parsed = parse_pid(dir.get(), &pid);
	check(parsed == is_process, is_process ? "a process directory refused"
	                                       : "a directory that is no process taken for one");
	check(!parsed || pid == expected, "the wrong id");
	return 0;
}
