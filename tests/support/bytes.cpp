// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
#include "bytes.h"

#include <stdio.h>

namespace {

// Compares captured output with expected bytes, and builds and parses the lines that describe one
// process. Building and parsing share the label and hyphen constants, so a well-formed line
// survives the round trip. Splitting comes before parsing, which expects no line end.
std::string hex_from(const std::string &bytes, size_t from)
{
	std::string hex;
	char digits[4];
	for (size_t i = from; i < bytes.size() && i < from + 48; i++) {
		// Without the cast a byte such as 0xBD could be sign-extended to FFFFFFBD and cut off by
		// the four-byte buffer.
		snprintf(digits, sizeof digits, "%02X ", (unsigned char)bytes[i]);
		hex += digits;
	}
	if (bytes.size() > from + 48)
		hex += "...";
	return hex.empty() ? "(end)" : hex;
}

} // namespace

testing::AssertionResult same_bytes(const std::string &expected, const std::string &actual)
{
	if (expected == actual)
		return testing::AssertionSuccess();
	size_t at = 0;
	// If one side is a prefix of the other, this stops at the shorter length and that side prints
	// "(end)".
	while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
		at++;
	return testing::AssertionFailure()
	       << "bytes differ at offset " << at << " (expected " << expected.size()
	       << " bytes, got " << actual.size() << ")\n  expected: " << hex_from(expected, at)
	       << "\n    actual: " << hex_from(actual, at);
}

std::string process_line(const std::string &name, const std::string &id, const std::string &eol)
{
	return name_label + name + hyphens + id_label + id + eol;
}

std::string decoded_without_chinese(const std::string &name, const std::string &id)
{
	return "????" + name + hyphens + "??ID?" + id + "\n";
}

std::vector<std::string> split_lines(const std::string &out, const std::string &eol)
{
	std::vector<std::string> lines;
	size_t at = 0;
	while (at < out.size()) {
		// eol must not be empty, or at would never advance. "a\n\nb" split at "\n" gives "a", ""
		// and "b".
		size_t end = out.find(eol, at);
		if (end == std::string::npos) {
			lines.push_back(out.substr(at));
			break;
		}
		lines.push_back(out.substr(at, end - at));
		at = end + eol.size();
	}
	return lines;
}

namespace {

// "0", or a signed decimal number without leading zeros.
bool is_decimal_id(const std::string &id)
{
	size_t sign = !id.empty() && id[0] == '-' ? 1 : 0;
	// Refuses "", "-", "-0" and "007", but takes "0".
	if (id.size() == sign || (id[sign] == '0' && id.size() > 1))
		return false;
	return id.find_first_not_of("0123456789", sign) == std::string::npos;
}

} // namespace

bool parse_process_line(const std::string &line, std::string *name, std::string *id)
{
	const std::string tail = hyphens + id_label;
	// Searching from the right keeps a name whole even if it contains the separator itself.
	size_t tail_at = line.rfind(tail);
	if (tail_at == std::string::npos || tail_at < name_label.size() ||
	    line.compare(0, name_label.size(), name_label) != 0)
		return false;
	*name = line.substr(name_label.size(), tail_at - name_label.size());
	*id = line.substr(tail_at + tail.size());
	// Both outputs are already set when this check fails. The explicit length 3 keeps the NUL in
	// the set.
	return is_decimal_id(*id) &&
	       name->find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}
