// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
//
// gtest-verdict PROGRAM ARG...: runs PROGRAM, a GoogleTest program asked to
// run one test, and ends as GoogleTest's own record of that test says, never
// as a line of its output: 77 where it skipped, 0 where it passed, 1 where
// it failed or left no record. A status other than 0 is PROGRAM's own, and a
// signal that ended PROGRAM ends this too.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int skipped_status = 77;
const size_t record_bound = 64 << 20;

// The value of the attribute NAME in the tag that starts at FROM, or -1.
// GoogleTest escapes "<", ">" and quotes in values, so a tag ends at the
// first ">" and each value at the next quote.
long attribute(const std::string &record, size_t from, const char *name)
{
	size_t end = record.find('>', from);
	std::string wanted = std::string(" ") + name + "=\"";
	size_t at = record.find(wanted, from);
	if (end == std::string::npos || at == std::string::npos || at > end)
		return -1;
	const char *value = record.c_str() + at + wanted.size();
	char *after = nullptr;
	errno = 0;
	long n = strtol(value, &after, 10);
	if (errno != 0 || after == value || *after != '"' || n < 0)
		return -1;
	return n;
}

bool read_record(const std::string &path, std::string &record)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return false;
	char buf[65536];
	ssize_t got;
	while ((got = read(fd, buf, sizeof buf)) > 0 && record.size() < record_bound)
		record.append(buf, static_cast<size_t>(got));
	close(fd);
	return got == 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: gtest-verdict PROGRAM [ARG]...\n");
		return 2;
	}
	const char *tmp = getenv("TMPDIR");
	std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/gtest-verdict.XXXXXX";
	if (!mkdtemp(&dir[0])) {
		printf("gtest-verdict: %s: %s\n", dir.c_str(), strerror(errno));
		return 1;
	}
	std::string record_path = dir + "/record.xml";
	std::string output_flag = "--gtest_output=xml:" + record_path;
	std::vector<char *> args(argv + 1, argv + argc);
	args.push_back(&output_flag[0]);
	args.push_back(nullptr);

	fflush(stdout);
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		// A test that outlives its runner would hold ctest's pipe.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getppid() != parent)
			_exit(127);
		execv(args[0], args.data());
		printf("gtest-verdict: %s: %s\n", args[0], strerror(errno));
		_exit(127);
	}
	if (pid < 0) {
		printf("gtest-verdict: fork: %s\n", strerror(errno));
		rmdir(dir.c_str());
		return 1;
	}
	int wstatus;
	while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
	}
	std::string record;
	bool have_record = read_record(record_path, record);
	unlink(record_path.c_str());
	rmdir(dir.c_str());

	if (WIFSIGNALED(wstatus)) {
		int sig = WTERMSIG(wstatus);
		signal(sig, SIG_DFL);
		sigset_t set;
		sigemptyset(&set);
		sigaddset(&set, sig);
		sigprocmask(SIG_UNBLOCK, &set, nullptr);
		raise(sig);
		return 128 + sig;
	}
	int status = WEXITSTATUS(wstatus);
	if (status != 0)
		return status;
	size_t suites = record.find("<testsuites ");
	size_t suite =
	        suites == std::string::npos ? suites : record.find("<testsuite ", suites + 1);
	if (!have_record || suite == std::string::npos) {
		printf("gtest-verdict: %s ended with 0 and left no record of its test\n", args[0]);
		return 1;
	}
	long tests = attribute(record, suites, "tests");
	long failures = attribute(record, suites, "failures");
	long errors = attribute(record, suites, "errors");
	long skipped = attribute(record, suite, "skipped");
	if (tests < 1 || failures != 0 || errors != 0 || skipped < 0) {
		printf("gtest-verdict: the record of %s holds %ld tests, %ld failures, %ld errors "
		       "and %ld skips\n",
		       args[0], tests, failures, errors, skipped);
		return 1;
	}
	return skipped == tests ? skipped_status : 0;
}
