#include "child.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

std::string temp_file()
{
	const char *dir = getenv("TMPDIR");
	std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/proclist-test-XXXXXX";
	int fd = mkstemp(path.data());
	if (fd < 0)
		throw std::runtime_error("cannot make a temporary file in " + path);
	close(fd);
	return path;
}

std::string slurp_and_remove(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	unlink(path.c_str());
	return bytes.str();
}

std::vector<std::string> merged_environment(const std::vector<std::string> &env)
{
	std::vector<std::string> merged;
	for (char **e = environ; *e != nullptr; e++) {
		std::string entry = *e;
		std::string name = entry.substr(0, entry.find('=') + 1);
		bool replaced = false;
		for (const std::string &extra : env)
			replaced = replaced || extra.compare(0, name.size(), name) == 0;
		if (!replaced)
			merged.push_back(entry);
	}
	merged.insert(merged.end(), env.begin(), env.end());
	return merged;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
	std::vector<char *> p;
	for (std::string &s : strings)
		p.push_back(s.data());
	p.push_back(nullptr);
	return p;
}

} // namespace

child_result run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
	std::string out_path = temp_file();
	std::string err_path = temp_file();
	std::vector<std::string> args = argv;
	std::vector<std::string> environment = merged_environment(env);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
	posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
	pid_t pid;
	int failed = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers(args).data(),
	                          pointers(environment).data());
	posix_spawn_file_actions_destroy(&actions);

	int wait_status = 0;
	if (failed == 0)
		waitpid(pid, &wait_status, 0);
	child_result result{slurp_and_remove(out_path), slurp_and_remove(err_path), -1};
	if (failed != 0)
		throw std::runtime_error("cannot start " + args[0]);
	result.status =
	        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
	return result;
}
