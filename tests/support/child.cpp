#include "child.h"
#include "temp_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

const uid_t nobody = 65534;

std::string temp_file()
{
	std::string path = temp_root() + "/proclist-test-XXXXXX";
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

// Between fork and exec the child makes system calls and nothing that could
// wait on another thread of the test, but for a last word when it gives up.
[[noreturn]] void refuse(const char *what)
{
	const char *why = strerror(errno);
	dprintf(2, "setup: %s: %s\n", what, why);
	_exit(setup_refused);
}

bool write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
	close(fd);
	return ok;
}

void drop_to_nobody()
{
	if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
		refuse("cannot become nobody");
}

// A mount namespace of the child's own, in which it may mount: uid_map is
// "U U 1" for the test's own user, made before the fork.
void own_mount_namespace(const char *uid_map)
{
	if (getuid() == 0) {
		if (unshare(CLONE_NEWNS) != 0)
			refuse("unshare(CLONE_NEWNS)");
	} else {
		// An unprivileged user gets a mount namespace through a user
		// namespace in which it keeps its own id.
		if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
			refuse("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
		if (!write_file("/proc/self/uid_map", uid_map))
			refuse("writing uid_map");
	}
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		refuse("making / private");
}

void mount_over_proc(const char *mode)
{
	if (mount("proclist-test", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, mode) != 0)
		refuse("mounting over /proc");
}

void cover_proc(const char *uid_map)
{
	own_mount_namespace(uid_map);
	mount_over_proc("mode=000");
	// Without privileges nobody may read the cover; the test's own user
	// gives up its capabilities when it runs the program.
	if (getuid() == 0)
		drop_to_nobody();
}

} // namespace

child_result run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                       child_setup setup, child_stdout stdout_to)
{
	std::string out_path = temp_file();
	std::string err_path = temp_file();
	std::vector<std::string> args = argv;
	std::vector<std::string> environment = merged_environment(env);
	std::vector<char *> arg_pointers = pointers(args);
	std::vector<char *> env_pointers = pointers(environment);
	std::string uid_map = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1";
	bool root = getuid() == 0;

	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("cannot fork");
	if (pid == 0) {
		int in = open("/dev/null", O_RDONLY);
		int out = open(stdout_to == child_stdout::full ? "/dev/full" : out_path.c_str(),
		               O_WRONLY | O_TRUNC);
		int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
		if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
		    dup2(err, 2) < 0)
			_exit(127);
		if (setup == child_setup::drop_privileges && root) {
			drop_to_nobody();
		} else if (setup == child_setup::cover_proc) {
			cover_proc(uid_map.c_str());
		} else if (setup == child_setup::empty_proc) {
			own_mount_namespace(uid_map.c_str());
			mount_over_proc("mode=755");
		}
		if (stdout_to == child_stdout::closed)
			close(1);
		if (strchr(arg_pointers[0], '/') != nullptr)
			execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
		else
			execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
		dprintf(2, "cannot run %s: %s\n", arg_pointers[0], strerror(errno));
		_exit(127);
	}

	int wait_status = 0;
	waitpid(pid, &wait_status, 0);
	int status =
	        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
	return {slurp_and_remove(out_path), slurp_and_remove(err_path), status, pid};
}
