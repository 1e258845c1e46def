// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The Linux layer's wsprintfA, held against a model built on snprintf: the
// whole text that snprintf makes, cut to 1023 bytes and a zero, and its
// length; an empty text where snprintf fails. Nothing is written past the
// 1024 bytes, and the result is the number of bytes kept.
//
// The input gives four strings and four numbers, then the format: either the
// tool's own line template, or one made of pieces of text and conversions,
// each conversion taking the next value in turn: a string, then a number, and
// so on.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "listing.h"
#include "platform.h"

namespace {

struct values {
	std::string s[4];
	int d[4];
};

// Calls format with fmt and the values, in the order that the conversions
// take them.
template <typename F> int with_values(F format, const char *fmt, const values &v)
{
	return format(fmt, v.s[0].c_str(), v.d[0], v.s[1].c_str(), v.d[1], v.s[2].c_str(), v.d[2],
	              v.s[3].c_str(), v.d[3]);
}

// snprintf into size bytes at out.
struct into_snprintf {
	char *out;
	size_t size;
	template <typename... V> int operator()(const char *fmt, V... v) const
	{
		return snprintf(out, size, fmt, v...);
	}
};

// wsprintfA into out.
struct into_wsprintf {
	char *out;
	template <typename... V> int operator()(const char *fmt, V... v) const
	{
		return wsprintfA(out, fmt, v...);
	}
};

// One conversion for a value of the kind given: flags, a width and a
// precision where the input asks for them, and the conversion letter.
std::string conversion(FuzzedDataProvider &in, bool string)
{
	std::string conv = "%";
	const char *flags = string ? "-" : "-+ #0";
	for (uint8_t which = in.ConsumeIntegral<uint8_t>(); which != 0; which >>= 3)
		conv += flags[which % strlen(flags)];
	// A width beyond int is refused at once; one just within it would take
	// seconds to pad.
	if (in.ConsumeBool())
		conv += std::to_string(in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 3000)
		                                        : in.ConsumeIntegralInRange<long long>(
		                                                  2147483648ll, 9999999999ll));
	if (in.ConsumeBool())
		conv += "." + std::to_string(in.ConsumeIntegralInRange(0, 3000));
	conv += string ? 's' : "diuxXoc"[in.ConsumeIntegralInRange(0, 6)];
	return conv;
}

std::string format_of(FuzzedDataProvider &in)
{
	if (in.ConsumeBool())
		return line_template;
	std::string fmt;
	for (int taken = 0; taken < 8 && in.remaining_bytes() > 0;) {
		switch (in.ConsumeIntegralInRange(0, 2)) {
		case 0: {
			std::string text = in.ConsumeRandomLengthString(64);
			for (char c : text)
				fmt += c == '%' ? std::string("%%") : std::string(1, c);
			break;
		}
		case 1:
			fmt += "%%";
			break;
		default:
			fmt += conversion(in, taken % 2 == 0);
			taken++;
		}
	}
	return fmt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzedDataProvider in(data, size);
	values v;
	for (int i = 0; i < 4; i++) {
		v.s[i] = in.ConsumeRandomLengthString(1200);
		v.d[i] = in.ConsumeIntegral<int>();
	}
	std::string fmt = format_of(in);

	// The model: what snprintf makes of it, whole, cut to the bound.
	int full = with_values(into_snprintf{nullptr, 0}, fmt.c_str(), v);
	std::string expected;
	if (full >= 0) {
		std::string whole((size_t)full + 1, '\0');
		with_values(into_snprintf{&whole[0], whole.size()}, fmt.c_str(), v);
		expected = whole.substr(0, full < wsprintf_max ? (size_t)full : wsprintf_max - 1);
	}

	// The bound and then bytes that must stay as they are.
	const size_t guard = 64;
	char out[wsprintf_max + guard];
	memset(out, 0xA5, sizeof out);
	int len = with_values(into_wsprintf{out}, fmt.c_str(), v);
	check(len >= 0 && len < wsprintf_max, "a length outside the bound");
	check(out[len] == '\0', "no zero after what was written");
	check_bytes("the formatted text", expected, std::string(out, (size_t)len));
	for (size_t i = wsprintf_max; i < sizeof out; i++)
		check(out[i] == '\xA5', "a byte written past the bound");
	return 0;
}
