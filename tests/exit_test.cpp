// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// How the real program ends, natively and under Wine, by where its standard
// output goes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/target.h"

namespace {

TEST(Exit, SaysWhetherTheListingReachedStandardOutput)
{
	struct output_case {
		const char *what;
		child_stdout out;
		int status;
		bool reaches_file; // some of the listing is in the file
	};
	// Under Wine, a program started with descriptor 1 closed gets a handle
	// that refuses every write: it has no standard output either.
	const std::vector<output_case> cases = {
	        {"a file", child_stdout::file, 0, true},
	        {"a full disk", child_stdout::full, 1, false},
	        {"a full disk, open for reading too", child_stdout::full_rw, 1, false},
	        {"open for reading only: nowhere to write", child_stdout::read_only, 0, false},
	        {"no standard output", child_stdout::closed, 0, false},
	};
	for (const output_case &c : cases) {
		SCOPED_TRACE(c.what);
		child_result result = the_target.run({}, {}, {}, c.out);
		EXPECT_EQ(c.status, result.status);
		EXPECT_EQ(c.reaches_file, !result.out.empty());
		EXPECT_TRUE(same_bytes("", result.err)) << "on standard error";
	}
}

} // namespace
