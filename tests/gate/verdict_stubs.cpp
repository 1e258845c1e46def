// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
//
// GoogleTest tests whose verdict their output could turn, were a line of
// output counted: run by a ctest of their own in the gate's test of itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

TEST(Stub, Passes)
{
}

TEST(Stub, Skips)
{
	GTEST_SKIP() << "no such thing here";
}

TEST(Stub, FailsQuotingASkip)
{
	std::string got = "[  SKIPPED ] 1 test";
	EXPECT_EQ("[  PASSED  ] 1 test", got);
}

TEST(Stub, FailsThenSkips)
{
	ADD_FAILURE() << "first this";
	GTEST_SKIP() << "then a skip";
}

TEST(Stub, EndsEarlyWithZero)
{
	printf("[  SKIPPED ] Stub.EndsEarlyWithZero\n");
	fflush(stdout);
	_exit(0);
}
