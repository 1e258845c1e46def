// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Tests that skip after a sanitizer has found a fault, or before it reports
// one as the program ends, and one that only skips. Each fault must fail its
// test however it was skipped: sanitizer-reports runs them in a ctest of
// their own, as the gate runs the tests, and counts them as the gate does.
// They are no tests of the build's own.

#include <limits.h>
#include <stdlib.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(AfterASkip, NothingWentWrong)
{
	GTEST_SKIP() << "only skipped";
}

#if defined(__SANITIZE_ADDRESS__)
// Forgets a block of memory, in a frame of its own that is gone by the time
// the leak checker looks.
__attribute__((noinline)) void leak()
{
	void *volatile lost = malloc(64);
	(void)lost;
}

void write_past_the_end()
{
	char *volatile block = (char *)malloc(8);
	block[8] = 1;
	free(block);
}

void overflow_a_signed_int()
{
	volatile int most = INT_MAX;
	volatile int more = most + 1;
	(void)more;
}

TEST(AfterASkip, ALeakAtExit)
{
	leak();
	GTEST_SKIP() << "skipped after a leak";
}

TEST(AfterASkip, AWritePastTheEndAtExit)
{
	atexit(write_past_the_end);
	GTEST_SKIP() << "skipped before a write past the end of a block";
}

TEST(AfterASkip, UndefinedBehaviourAtExit)
{
	atexit(overflow_a_signed_int);
	GTEST_SKIP() << "skipped before a signed overflow";
}
#endif

#if defined(__SANITIZE_THREAD__)
TEST(AfterASkip, ARace)
{
	int shared = 0;
	std::thread other([&shared] { shared++; });
	shared++;
	other.join();
	GTEST_SKIP() << "skipped after a race";
}
#endif

} // namespace
