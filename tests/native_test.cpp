// The native program on this machine's own /proc.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/target.h"

extern char **environ;

namespace {

struct listed_process {
	std::string name;
	long long id;
};

// Every line of a listing, which must all have the line form.
std::vector<listed_process> parse_listing(const std::string &out)
{
	std::vector<listed_process> listed;
	EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line ends";
	for (const std::string &line : split_lines(out, "\n")) {
		std::string name, id;
		EXPECT_TRUE(parse_process_line(line, &name, &id))
		        << "not a process line: " << testing::PrintToString(line);
		listed.push_back({name, std::stoll(id)});
	}
	return listed;
}

// A started process that is ended and reaped when it goes out of scope.
class started_process {
public:
	explicit started_process(const std::string &path)
	{
		char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
		EXPECT_EQ(0, posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ));
	}
	~started_process()
	{
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
	pid_t pid() const { return pid_; }

private:
	pid_t pid_ = -1;
};

std::string base_name(const std::string &path)
{
	return path.substr(path.rfind('/') + 1);
}

TEST(Listing, ShowsAStartedProcessAndItselfInProcOrder)
{
	std::string dir = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
	                  "/proclist-native-XXXXXX";
	ASSERT_NE(nullptr, mkdtemp(dir.data()));
	std::string copy = dir + "/listed-by-proclist";
	ASSERT_EQ(0, system(("cp '" + the_target.helper + "' '" + copy + "'").c_str()));

	std::vector<listed_process> listed;
	pid_t started;
	{
		// posix_spawn returns once the helper runs its own image.
		started_process idle(copy);
		started = idle.pid();
		listed = parse_listing(the_target.run().out);
	}
	system(("rm -rf '" + dir + "'").c_str());

	bool found_started = false, found_self = false;
	for (size_t i = 0; i < listed.size(); i++) {
		found_started = found_started ||
		                (listed[i].id == started && listed[i].name == "listed-by-proclist");
		found_self = found_self || listed[i].name == base_name(the_target.exe);
		if (i > 0) {
			EXPECT_LT(listed[i - 1].id, listed[i].id) << "in the order of /proc";
		}
	}
	EXPECT_TRUE(found_started) << "pid " << started;
	EXPECT_TRUE(found_self);
}

TEST(Listing, EndsWithZero)
{
	EXPECT_EQ(0, the_target.run().status);
}

} // namespace
