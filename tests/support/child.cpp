// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
#include "child.h"
#include "temp_dir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

const uid_t nobody = 65534;

// An empty file of the test's own, removed when it goes out of scope: a start
// that fails leaves none behind.
class temp_file {
public:
	temp_file() : path(temp_root() + "/proclist-test-XXXXXX")
	{
		int fd = mkostemp(path.data(), O_CLOEXEC);
		if (fd < 0)
			throw std::runtime_error("cannot make a temporary file in " + temp_root());
		close(fd);
	}
	~temp_file() { unlink(path.c_str()); }
	temp_file(const temp_file &) = delete;
	temp_file &operator=(const temp_file &) = delete;

	std::string bytes() const
	{
		std::ifstream in(path, std::ios::binary);
		std::ostringstream bytes;
		bytes << in.rdbuf();
		return bytes.str();
	}

	std::string path;
};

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
// wait on another thread of the test. A step that it cannot take it tells the
// test over the report pipe, which closes at exec, and ends: a refusal where
// the machine cannot give what the step asks for (a namespace, a mount, the
// system call filter), a failure for any other step.
enum class stop : char { none = 0, refused = 'R', failed = 'F' };

// How the child ends where it stopped its setup. The test reads why from the
// report, never from the status, which the program could give too.
const int setup_refused = 125;

int report_fd = -1; // the child's end of the report pipe

void report(const char *text)
{
	ssize_t ignored = write(report_fd, text, strlen(text));
	(void)ignored; // nothing more can be done about it here
}

[[noreturn]] void stop_setup(stop kind, const char *step, const char *why)
{
	const char kind_text[] = {(char)kind, '\0'};
	report(kind_text);
	report(step);
	report(": ");
	report(why);
	_exit(kind == stop::refused ? setup_refused : 127);
}

[[noreturn]] void stop_setup(stop kind, const char *step)
{
	stop_setup(kind, step, strerror(errno));
}

// The errors by which a machine refuses what a setup step asks of it: the
// step is not allowed here (EPERM, EACCES: no privilege, a security policy, a
// mount locked by the namespace that owns it), the kernel has no such thing
// (ENOSYS, EOPNOTSUPP), or user namespaces are switched off or used up
// (ENOSPC; EUSERS before Linux 4.9). Any other error is a slip of the step
// itself, and fails the test. Serving the write filter knows one more of its
// own: a kernel before 5.5 answers the verdict that lets a write through with
// EINVAL.
bool machine_refuses(int err)
{
	switch (err) {
	case EPERM:
	case EACCES:
	case ENOSYS:
	case EOPNOTSUPP:
	case ENOSPC:
	case EUSERS:
		return true;
	default:
		return false;
	}
}

// Stops the setup at step for the error in errno: a refusal where it is one
// of the machine's, a failure otherwise.
[[noreturn]] void refuse(const char *step)
{
	stop_setup(machine_refuses(errno) ? stop::refused : stop::failed, step);
}

[[noreturn]] void give_up(const char *step)
{
	stop_setup(stop::failed, step);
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

// Whether nobody has an id in the test's user namespace, as it has not in a
// container that maps root alone; asked before the fork. Where the map cannot
// be read, the namespace is taken to be the machine's own, which maps all.
bool nobody_mapped = true;

bool mapped(const char *map_path, unsigned long id)
{
	std::ifstream map(map_path);
	if (!map)
		return true;
	unsigned long inside, outside, count;
	while (map >> inside >> outside >> count)
		if (id >= inside && id - inside < count)
			return true;
	return false;
}

// Where nobody has no ids, setting them fails with EINVAL, which is no
// refusal by the list above: the map is asked first instead.
void drop_to_nobody()
{
	if (!nobody_mapped)
		stop_setup(stop::refused, "becoming nobody",
		           "this user namespace has no id for nobody");
	if (setgroups(0, nullptr) != 0)
		refuse("becoming nobody: setgroups");
	if (setgid(nobody) != 0)
		refuse("becoming nobody: setgid");
	if (setuid(nobody) != 0)
		refuse("becoming nobody: setuid");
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

// Puts fd on target, open across exec; fd itself closes at exec.
bool move_to(int fd, int target)
{
	if (fd == target)
		return fcntl(fd, F_SETFD, 0) == 0;
	return dup2(fd, target) == target;
}

// The child's standard output, as the test asks for it.
int open_stdout(child_stdout to, const char *file)
{
	switch (to) {
	case child_stdout::full:
		return open("/dev/full", O_WRONLY | O_CLOEXEC);
	case child_stdout::full_rw:
		return open("/dev/full", O_RDWR | O_CLOEXEC);
	case child_stdout::read_only:
		return open("/dev/null", O_RDONLY | O_CLOEXEC);
	default:
		return open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
	}
}

// Marks every descriptor from 3 on to close at exec, so that the program gets
// 0, 1 and 2 alone, whatever the test holds, its own or handed down to it by
// whatever started it; the report pipe and the filter's channel serve until
// then. Where the kernel has no close_range (before 5.9) or not this use of
// it (before 5.11), one by one as /proc/self/fd lists them, which is why it
// comes before any step that covers /proc.
bool close_at_exec_from_3()
{
	if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
		return true;
	int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0)
		return false;
	// getdents64 rather than readdir, which allocates.
	alignas(struct dirent64) char buffer[4096];
	ssize_t got;
	while ((got = getdents64(dir, buffer, sizeof buffer)) > 0) {
		for (ssize_t at = 0; at < got;) {
			const struct dirent64 *e = (const struct dirent64 *)(buffer + at);
			at += e->d_reclen;
			int fd = 0;
			for (const char *c = e->d_name; *c >= '0' && *c <= '9'; c++)
				fd = fd * 10 + (*c - '0');
			if (fd >= 3 && fd != dir && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
				return false;
		}
	}
	close(dir);
	return got == 0;
}

// The system calls of this machine's programs, as the filter sees them.
#if defined(__x86_64__)
const uint32_t filtered_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const uint32_t filtered_arch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
const uint32_t filtered_arch = AUDIT_ARCH_I386;
#else
const uint32_t filtered_arch = 0; // not known here: the setup is refused
#endif

// A filter that hands each write(2) to descriptor 1 to the test for a
// verdict, and lets everything else through. It stays with the child across
// exec; its listener goes to the test over channel.
void filter_stdout_writes(int channel)
{
	if (filtered_arch == 0) {
		errno = ENOSYS;
		refuse("a system call filter for this machine");
	}
	struct sock_filter code[] = {
	        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
	        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filtered_arch, 1, 0),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 1, 0),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
	        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 1, 0),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
	};
	struct sock_fprog filter = {sizeof code / sizeof code[0], code};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		give_up("PR_SET_NO_NEW_PRIVS");
	int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
	                            SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
	if (listener < 0)
		refuse("seccomp");
	char byte = 0;
	struct iovec iov = {&byte, 1};
	char control[CMSG_SPACE(sizeof listener)] = {};
	struct msghdr msg = {};
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control;
	msg.msg_controllen = sizeof control;
	struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
	cmsg->cmsg_level = SOL_SOCKET;
	cmsg->cmsg_type = SCM_RIGHTS;
	cmsg->cmsg_len = CMSG_LEN(sizeof listener);
	memcpy(CMSG_DATA(cmsg), &listener, sizeof listener);
	if (sendmsg(channel, &msg, 0) != 1)
		give_up("sending the filter's listener");
	close(listener);
}

// The listener that the child sends, or -1 when it gave up before.
int receive_listener(int channel)
{
	char byte;
	struct iovec iov = {&byte, 1};
	char control[CMSG_SPACE(sizeof(int))];
	struct msghdr msg = {};
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control;
	msg.msg_controllen = sizeof control;
	if (recvmsg(channel, &msg, MSG_CMSG_CLOEXEC) != 1)
		return -1;
	struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
	if (cmsg == nullptr || cmsg->cmsg_type != SCM_RIGHTS)
		return -1;
	int listener;
	memcpy(&listener, CMSG_DATA(cmsg), sizeof listener);
	return listener;
}

// How serving the child's writes ended, and why, where it did not end with
// the child.
struct served {
	stop ended = stop::none; // none: the child and its filter have gone
	std::string why;
};

served serving_stopped(stop kind, const char *what)
{
	return {kind, std::string("serving the write filter: ") + what + ": " + strerror(errno)};
}

// Waits for the child's next write, into call. False where serving ends,
// with how in end: the child and its filter have gone, or the listener
// failed.
bool next_write(int listener, struct seccomp_notif *call, served *end)
{
	for (;;) {
		struct pollfd p = {listener, POLLIN, 0};
		if (poll(&p, 1, -1) < 0) {
			if (errno == EINTR)
				continue;
			*end = serving_stopped(stop::failed, "poll on the filter's listener");
			return false;
		}
		if ((p.revents & POLLIN) == 0) {
			*end = {}; // the child and its filter have gone
			return false;
		}
		*call = {};
		if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call) == 0)
			return true;
		if (errno != EINTR && errno != ENOENT) { // ENOENT: the call no longer waits
			*end = serving_stopped(stop::failed, "SECCOMP_IOCTL_NOTIF_RECV");
			return false;
		}
	}
}

// Gives the verdict on a write. False where serving ends, with why in end; a
// call that no longer waits needs none. A kernel that does not know the
// verdict that lets a write through (before 5.5) refuses it.
bool give_verdict(int listener, const struct seccomp_notif_resp &verdict, served *end)
{
	if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &verdict) == 0 || errno == ENOENT)
		return true;
	if (verdict.flags != 0 && errno == EINVAL)
		*end = serving_stopped(stop::refused, "letting a write through "
		                                      "(SECCOMP_IOCTL_NOTIF_SEND)");
	else
		*end = serving_stopped(stop::failed, "SECCOMP_IOCTL_NOTIF_SEND");
	return false;
}

// Fails the child's first write to standard output with EIO and lets every
// later one through, until the child has gone. A write left without a
// verdict would keep the child waiting for good: where one cannot be given,
// serving stops, and the caller ends the child. A kernel that does not know
// the verdict that lets a write through (before 5.5) cannot give what the
// test needs.
served serve_writes(int listener)
{
	bool failed_one = false;
	served end;
	struct seccomp_notif call;
	while (next_write(listener, &call, &end)) {
		struct seccomp_notif_resp verdict = {};
		verdict.id = call.id;
		if (failed_one)
			verdict.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
		else
			verdict.error = -EIO;
		if (!give_verdict(listener, verdict, &end))
			break;
		failed_one = true;
	}
	return end;
}

// Appends all of text to the file open at fd.
bool append_all(int fd, const std::string &text)
{
	for (size_t at = 0; at < text.size();) {
		ssize_t put = write(fd, text.data() + at, text.size() - at);
		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			return false;
		at += (size_t)put;
	}
	return true;
}

// Serves the child's writes to standard output as fault says, until the child
// has gone: out is the file there, report its standard error, open to
// append. A write that passes whole goes through the child's own descriptor;
// the part of one that fits is copied from the child's memory into out, at
// the end of what has passed, by the test. Each report line is appended
// before the verdict, while the child still waits for it.
served serve_write_fault(int listener, const write_fault &fault, int out, int report)
{
	size_t passed = 0;
	served end;
	struct seccomp_notif call;
	while (next_write(listener, &call, &end)) {
		size_t count = (size_t)call.data.args[2];
		bool broken = fault.broken && passed >= fault.budget;
		struct seccomp_notif_resp verdict = {};
		verdict.id = call.id;
		std::string line = "fault: write " + std::to_string(count) + " -> ";
		if (!broken && count <= fault.budget - passed) {
			verdict.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
			passed += count;
			line += std::to_string(count) + "\n";
		} else {
			size_t part = broken ? 0 : fault.budget - passed;
			if (part > 0) {
				std::string bytes(part, '\0');
				struct iovec local = {bytes.data(), part};
				struct iovec remote = {(void *)(uintptr_t)call.data.args[1], part};
				if (process_vm_readv((pid_t)call.pid, &local, 1, &remote, 1, 0) !=
				            (ssize_t)part ||
				    pwrite(out, bytes.data(), part, (off_t)passed) != (ssize_t)part)
					return serving_stopped(
					        stop::failed,
					        "writing the part of a write that fits");
				passed += part;
			}
			verdict.error = -fault.err;
			line += std::to_string(part) +
			        " failed error=" + std::to_string(fault.shown_error) + "\n";
		}
		if (!append_all(report, line))
			return serving_stopped(stop::failed, "reporting a write");
		if (!give_verdict(listener, verdict, &end))
			break;
	}
	return end;
}

// Everything the child reported before exec closed the pipe, or before it
// ended.
std::string read_report(int fd)
{
	std::string text;
	char buffer[256];
	for (;;) {
		ssize_t got = read(fd, buffer, sizeof buffer);
		if (got > 0)
			text.append(buffer, (size_t)got);
		else if (got == 0 || errno != EINTR)
			return text;
	}
}

} // namespace

std::runtime_error start_failed(const std::string &what, int err)
{
	return std::runtime_error(what + ": " + strerror(err));
}

child_result run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                       child_setup setup, child_stdout stdout_to, const write_fault *fault)
{
	if (fault != nullptr && stdout_to != child_stdout::file)
		throw std::invalid_argument("a fault of standard output is served on a file only");
	temp_file out_file, err_file;
	std::vector<std::string> args = argv;
	std::vector<std::string> environment = merged_environment(env);
	std::vector<char *> arg_pointers = pointers(args);
	std::vector<char *> env_pointers = pointers(environment);
	std::string uid_map = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1";
	bool root = getuid() == 0;
	nobody_mapped =
	        !root ||
	        (setup != child_setup::drop_privileges && setup != child_setup::cover_proc) ||
	        (mapped("/proc/self/uid_map", nobody) && mapped("/proc/self/gid_map", nobody));
	bool eio_once = stdout_to == child_stdout::eio_once;
	bool filtered = eio_once || fault != nullptr;
	int channel[2] = {-1, -1};
	if (filtered && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
		throw std::runtime_error(std::string("socketpair: ") + strerror(errno));

	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0) {
		int pipe_errno = errno;
		for (int fd : channel)
			if (fd >= 0)
				close(fd);
		throw start_failed("cannot make a pipe", pipe_errno);
	}

	pid_t test = getpid();
	pid_t pid = fork();
	if (pid < 0) {
		int fork_errno = errno;
		for (int fd : {channel[0], channel[1], report[0], report[1]})
			if (fd >= 0)
				close(fd);
		throw start_failed("cannot fork", fork_errno);
	}
	if (pid == 0) {
		report_fd = report[1];
		// Each of these closes at exec, once it is on its own number.
		int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
		int out = open_stdout(stdout_to, out_file.path.c_str());
		// Appended to, where the test appends its report of the writes.
		int err = open(err_file.path.c_str(),
		               O_WRONLY | O_TRUNC | O_CLOEXEC | (fault != nullptr ? O_APPEND : 0));
		if (in < 0 || out < 0 || err < 0)
			give_up("opening standard input, output and error");
		if (!move_to(in, 0) || !move_to(out, 1) || !move_to(err, 2))
			give_up("moving standard input, output and error into place");
		if (!close_at_exec_from_3())
			give_up("marking the other descriptors to close at exec");
		if (setup == child_setup::drop_privileges && root) {
			drop_to_nobody();
		} else if (setup == child_setup::cover_proc) {
			cover_proc(uid_map.c_str());
		} else if (setup == child_setup::empty_proc) {
			own_mount_namespace(uid_map.c_str());
			mount_over_proc("mode=755");
		} else if (setup == child_setup::misspelt_mount) {
			// An option that no kernel's tmpfs takes.
			own_mount_namespace(uid_map.c_str());
			mount_over_proc("mode=75x");
		}
		if (stdout_to == child_stdout::closed)
			close(1);
		// The program dies with the test, however the test ends; set
		// once its user is what it runs as, which clears the signal.
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
			give_up("PR_SET_PDEATHSIG");
		if (getppid() != test)
			_exit(127); // the test has gone: nobody is left to tell
		if (filtered)
			filter_stdout_writes(channel[1]);
		if (strchr(arg_pointers[0], '/') != nullptr)
			execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
		else
			execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
		dprintf(2, "cannot run %s: %s\n", arg_pointers[0], strerror(errno));
		_exit(127);
	}

	// The report ends at exec, or when the child ends before it.
	close(report[1]);
	std::string setup_report = read_report(report[0]);
	close(report[0]);
	served serving;
	if (filtered) {
		close(channel[1]);
		int listener = receive_listener(channel[0]);
		close(channel[0]);
		if (listener >= 0 && setup_report.empty()) {
			if (fault == nullptr) {
				serving = serve_writes(listener);
			} else {
				int out = open(out_file.path.c_str(), O_WRONLY | O_CLOEXEC);
				int report = open(err_file.path.c_str(),
				                  O_WRONLY | O_APPEND | O_CLOEXEC);
				if (out < 0 || report < 0)
					serving =
					        serving_stopped(stop::failed, "opening the output");
				else
					serving = serve_write_fault(listener, *fault, out, report);
				for (int fd : {out, report})
					if (fd >= 0)
						close(fd);
			}
			if (serving.ended != stop::none)
				kill(pid, SIGKILL);
		}
		if (listener >= 0)
			close(listener);
	}
	int wait_status = 0;
	waitpid(pid, &wait_status, 0);
	int status =
	        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);

	if (!setup_report.empty()) {
		serving.ended = (stop)setup_report[0];
		serving.why = "setup: " + setup_report.substr(1);
	}
	if (serving.ended == stop::failed)
		throw std::runtime_error("cannot run " + argv[0] + ": " + serving.why);
	if (serving.ended == stop::refused)
		return {"", serving.why, status, pid, true};
	return {out_file.bytes(), err_file.bytes(), status, pid};
}
