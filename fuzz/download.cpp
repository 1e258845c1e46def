// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// script/rebuild's readings of a download, the functions of
// script/parsers.bash themselves, held against a model of each, byte for
// byte: which texts each takes, and every value that it takes from them.
// One bash, started at the first input, sources them (download.bash) and
// reads each input from a file of the target's own that is in no folder.
//
// Each refusal of the readings (each why= of script/parsers.bash, read from
// it) is a way of the target: the shell says which one a reading made.
//
// The input's first byte chooses the text, the rest is its bytes:
//   0: the record (deb822 lines), with the release, the sums and the
//      packages that it names;
//   1: SHA256SUMS;
//   2: what unzip -Z -l lists of a zip;
//   3: what tar --list --verbose lists of the source tarball.

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "check.h"

namespace {

// The version that the tarball's names go under.
const std::string tar_version = "1.0.0";

bool in(char c, const char *set)
{
	return c != '\0' && strchr(set, c) != nullptr;
}

const char digits[] = "0123456789";
const char lower[] = "abcdefghijklmnopqrstuvwxyz";
const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char alnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The refusals of script/parsers.bash, each why="..." as the way
// "FUNCTION: WHY", each expansion in WHY read as any text. A why that is not
// of that form ends the run, so that none goes unseen.
void add_refusals()
{
	const char *path = PROCLIST_SOURCE_DIR "/script/parsers.bash";
	std::ifstream parsers(path);
	check(parsers.is_open(), "no script/parsers.bash to read the refusals of");
	std::string line, function;
	while (std::getline(parsers, line)) {
		size_t at = line.find("() {");
		if (at != std::string::npos && at > 0 &&
		    line.find_first_not_of(std::string(alnum) + "_") == at) {
			function = line.substr(0, at);
			continue;
		}
		at = line.find("why=");
		if (at == std::string::npos)
			continue;
		size_t start = line.find_first_not_of("\t ");
		bool ok = start == at && line.size() >= at + 6 && line[at + 4] == '"' &&
		          line.back() == '"' && !function.empty();
		check(ok, "a why of script/parsers.bash that is not why=\"...\" in a function");
		std::string why = line.substr(at + 5, line.size() - at - 6),
		            pattern = function + ": ";
		for (size_t i = 0; i < why.size(); i++) {
			char c = why[i];
			if (c == '\\' && i + 1 < why.size()) {
				c = why[++i];
			} else if (c == '$' && i + 1 < why.size() && why[i + 1] == '{') {
				size_t end = why.find('}', i);
				check(end != std::string::npos, "a why with an unclosed ${");
				i = end;
				pattern += '*';
				continue;
			} else if (c == '$') {
				while (i + 1 < why.size() &&
				       (in(why[i + 1], alnum) || why[i + 1] == '_'))
					i++;
				pattern += '*';
				continue;
			}
			if (in(c, "*?[\\"))
				pattern += '\\';
			pattern += c;
		}
		add_way(pattern);
	}
}

// The shell that runs the readings, its input and output, and the file that
// it reads, which it has as descriptor 3.
struct Shell {
	int requests = -1;
	int answers = -1;
	int file = -1;
	unsigned long long bound = 0;
};

// The next answer of the shell, up to its NUL byte.
std::string answer(const Shell &shell)
{
	std::string text;
	char buffer[65536];
	for (;;) {
		ssize_t got = read(shell.answers, buffer, sizeof buffer);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0) {
			fprintf(stderr, "fuzz: the shell ended, after \"%s\"\n", text.c_str());
			abort();
		}
		text.append(buffer, (size_t)got);
		if (text.back() == '\0')
			break;
	}
	text.pop_back();
	check(text.find('\0') == std::string::npos, "the shell answered more than was asked");
	return text;
}

const Shell &shell()
{
	static Shell shell;
	if (shell.requests != -1)
		return shell;
	// A shell that has ended shows as a failed write, not as SIGPIPE.
	signal(SIGPIPE, SIG_IGN);
	int in[2], out[2];
	check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0, "no pipe for the shell");
	shell.file = memfd_create("download", MFD_CLOEXEC);
	check(shell.file != -1, "no file for the shell to read");
	// The shell gets its pipes and the file, nothing else of the target's,
	// and a locale of UTF-8, as a user's shell has: the readings must take
	// bytes whatever it is.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in[0], 0);
	posix_spawn_file_actions_adddup2(&actions, out[1], 1);
	posix_spawn_file_actions_adddup2(&actions, out[1], 2);
	posix_spawn_file_actions_adddup2(&actions, shell.file, 3);
	posix_spawn_file_actions_addclosefrom_np(&actions, 4);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none, pipe;
	sigemptyset(&none);
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setsigdefault(&attributes, &pipe);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	const char *argv[] = {PROCLIST_BASH, PROCLIST_SOURCE_DIR "/fuzz/download.bash",
	                      PROCLIST_SOURCE_DIR "/script/parsers.bash", "/dev/fd/3", nullptr};
	const char *envp[] = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", nullptr};
	pid_t pid;
	int error = posix_spawn(&pid, argv[0], &actions, &attributes, (char **)argv, (char **)envp);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	check(error == 0, "the shell did not start");
	close(in[0]);
	close(out[1]);
	// It ends at the end of its input, when the target's process ends,
	// however that ends.
	shell.requests = in[1];
	shell.answers = out[0];
	add_refusals();
	std::string bound = answer(shell);
	check(!bound.empty() && bound.find_first_not_of("0123456789") == std::string::npos,
	      "the shell gave no bound");
	shell.bound = std::stoull(bound);
	return shell;
}

// What the reading FORM takes from TEXT, as the shell answers it; the
// refusal that the shell names is a way taken by one of functions.
std::string ask(const std::string &form, const std::string &text,
                const std::vector<std::string> &functions)
{
	const Shell &s = shell();
	check(ftruncate(s.file, 0) == 0, "could not empty the file");
	check(pwrite(s.file, text.data(), text.size(), 0) == (ssize_t)text.size(),
	      "could not write the file");
	std::string request = form + "\n";
	check(write(s.requests, request.data(), request.size()) == (ssize_t)request.size(),
	      "the shell takes no more requests");
	std::string given = answer(s);
	size_t end = given.find('\n');
	check(end != std::string::npos, "the shell answered without its why");
	std::string why = given.substr(0, end);
	if (!why.empty()) {
		std::vector<std::string> texts;
		for (const std::string &function : functions)
			texts.push_back(function + ": " + why);
		took(texts);
	}
	return given.substr(end + 1);
}

// The model. Each rule says what the reading takes, in the terms of the
// texts that it reads.

// Each byte of TEXT is of SET, and there is one at least.
bool all_of(const std::string &text, const std::string &set)
{
	return !text.empty() && text.find_first_not_of(set) == std::string::npos;
}

// A run of the bytes of SET at AT, moving AT past it; empty where there is
// none.
std::string run(const std::string &text, size_t &at, const std::string &set)
{
	size_t end = text.find_first_not_of(set, at);
	if (end == std::string::npos)
		end = text.size();
	std::string taken = text.substr(at, end - at);
	at = end;
	return taken;
}

// TEXT at AT starts with WHAT, which AT moves past.
bool literal(const std::string &text, size_t &at, const std::string &what)
{
	if (text.compare(at, what.size(), what) != 0)
		return false;
	at += what.size();
	return true;
}

// One space or more at AT.
bool spaces(const std::string &text, size_t &at)
{
	return !run(text, at, " ").empty();
}

// A size as the readings take it: 0, or up to twelve digits without a
// leading zero.
bool size_form(const std::string &text)
{
	return text == "0" || (all_of(text, digits) && text[0] != '0' && text.size() <= 12);
}

// A file name: a letter or digit, then letters, digits and "._+-", at
// most 255 bytes.
bool plain(const std::string &name)
{
	return !name.empty() && name.size() <= 255 && in(name[0], alnum) &&
	       name.find_first_not_of(std::string(alnum) + "._+-") == std::string::npos;
}

bool sum_form(const std::string &text)
{
	return text.size() == 64 && all_of(text, "0123456789abcdef");
}

// The lines of a text, without their line feeds, a last one without one
// too; false where the text holds a NUL byte.
bool lines_of(const std::string &text, std::vector<std::string> &lines)
{
	if (text.find('\0') != std::string::npos)
		return false;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(at, end - at));
		at = end + 1;
	}
	return true;
}

struct Line {
	std::string field;
	std::string text;
	bool starts;
};

// The record: "FIELD: VALUE" (the space may be missing), where FIELD is a
// letter and then letters, digits and dashes, each field's further lines
// starting with a space and holding more, no field twice in any case, no
// NUL byte.
bool record(const std::string &text, std::vector<Line> &record)
{
	std::vector<std::string> lines;
	if (!lines_of(text, lines))
		return false;
	std::set<std::string> seen;
	std::string field;
	for (const std::string &line : lines) {
		size_t at = 0;
		std::string name = line.empty() || !in(line[0], letters)
		                           ? std::string()
		                           : run(line, at, std::string(alnum) + "-");
		if (!name.empty() && literal(line, at, ":")) {
			std::string folded = name;
			for (char &c : folded)
				c = (char)tolower((unsigned char)c);
			if (!seen.insert(folded).second)
				return false;
			field = name;
			literal(line, at, " ");
			record.push_back({field, line.substr(at), true});
		} else if (line.size() > 1 && line[0] == ' ' && !field.empty()) {
			record.push_back({field, line.substr(1), false});
		} else {
			return false;
		}
	}
	return true;
}

// The value of a field, on its first line.
std::string value(const std::vector<Line> &record, const std::string &field)
{
	for (const Line &line : record) {
		if (line.field == field && line.starts)
			return line.text;
	}
	return "";
}

// A field's lines: its first where that is not empty, and each further one.
std::vector<std::string> field_lines(const std::vector<Line> &record, const std::string &field)
{
	std::vector<std::string> lines;
	for (const Line &line : record) {
		if (line.field == field && !line.text.empty())
			lines.push_back(line.text);
	}
	return lines;
}

// The release that the record names: format 1.0 of proclist's source, a
// version of a digit and then digits, letters and ".+~", a commit of 40
// lowercase hexadecimal digits, a date of 1 to 11 digits.
std::string release(const std::vector<Line> &record)
{
	std::string version = value(record, "Version"), commit = value(record, "Commit"),
	            epoch = value(record, "Source-Date-Epoch");
	if (value(record, "Format") != "1.0" || value(record, "Source") != "proclist" ||
	    version.empty() || !in(version[0], digits) ||
	    version.find_first_not_of(std::string(alnum) + ".+~") != std::string::npos ||
	    commit.size() != 40 || !all_of(commit, "0123456789abcdef") || !all_of(epoch, digits) ||
	    epoch.size() > 11)
		return "no release\n";
	return "release " + version + " " + commit + " " + epoch + "\n";
}

// The record's sums: "SUM SIZE NAME", and "SUM SIZE ZIP/proclist.exe" for
// an exe, each name plain, each file once.
std::string sums(const std::vector<Line> &record)
{
	std::string files, exes, odd, again;
	std::set<std::string> seen;
	const std::string exe = "/proclist.exe";
	for (const std::string &line : field_lines(record, "Checksums-Sha256")) {
		size_t at = 0;
		std::string sum = run(line, at, "0123456789abcdef");
		std::string size;
		bool ok = sum_form(sum) && literal(line, at, " ");
		if (ok) {
			size = run(line, at, digits);
			ok = size_form(size) && literal(line, at, " ");
		}
		std::string name = ok ? line.substr(at) : "";
		std::string file = name;
		bool is_exe = name.size() > exe.size() &&
		              name.compare(name.size() - exe.size(), exe.size(), exe) == 0;
		if (is_exe)
			file.erase(file.size() - exe.size());
		if (!ok || file.find('/') != std::string::npos || !plain(file)) {
			odd += "odd " + line + "\n";
		} else if (!seen.insert(name).second) {
			again += "again " + line + "\n";
		} else {
			(is_exe ? exes : files) +=
			        (is_exe ? "exe " : "file ") + name + " " + sum + " " + size + "\n";
		}
	}
	return files + exes + odd + again;
}

// The record's packages: "NAME[:ARCHITECTURE] (= VERSION)", a comma after
// it or not, in Debian's forms, each package once; a line that is not one
// is given without its comma.
std::string packages(const std::vector<Line> &record)
{
	std::string named, odd, again;
	std::set<std::string> seen;
	for (const std::string &line : field_lines(record, "Installed-Build-Depends")) {
		std::string entry = line;
		if (!entry.empty() && entry.back() == ',')
			entry.pop_back();
		size_t at = 0;
		std::string package = run(entry, at, std::string(lower) + digits + "+.-");
		bool ok = package.size() >= 2 && (in(package[0], lower) || in(package[0], digits));
		if (ok && literal(entry, at, ":")) {
			std::string architecture =
			        run(entry, at, std::string(lower) + digits + "-");
			ok = !architecture.empty() && architecture[0] != '-';
			package += ":" + architecture;
		}
		std::string version;
		if (ok && literal(entry, at, " (= ")) {
			version = run(entry, at, std::string(alnum) + ".+~:-");
			ok = !version.empty() && literal(entry, at, ")") && at == entry.size();
		} else {
			ok = false;
		}
		if (!ok)
			odd += "odd " + entry + "\n";
		else if (!seen.insert(package).second)
			again += "again " + entry + "\n";
		else
			named += "package " + package + " " + version + "\n";
	}
	return named + odd + again;
}

std::string read_record(const std::string &text)
{
	std::vector<Line> lines;
	if (!record(text, lines))
		return "refused\n";
	std::string out;
	for (const Line &line : lines)
		out += (line.starts ? "1 " : "0 ") + line.field + " " + line.text + "\n";
	return out + release(lines) + sums(lines) + packages(lines);
}

// SHA256SUMS: "SUM  NAME" or "SUM *NAME", a plain name.
std::string read_sums(const std::string &text)
{
	std::vector<std::string> lines;
	if (!lines_of(text, lines))
		return "refused\n";
	std::string listed, odd;
	for (const std::string &line : lines) {
		size_t at = 0;
		std::string sum = run(line, at, "0123456789abcdef");
		if (sum_form(sum) && literal(line, at, " ") && at < line.size() &&
		    in(line[at], " *") && plain(line.substr(at + 1)))
			listed += "sum " + line.substr(at + 1) + " " + sum + "\n";
		else
			odd += "odd " + line + "\n";
	}
	return listed + odd;
}

// What unzip -Z -l lists: "Archive:  PATH", "Zip file size: N bytes,
// number of entries: N", a line for each member, "N file(s), N bytes
// uncompressed, N bytes compressed: ..."; 1 to 16 members, each a plain
// file (a mode of "-" and nine of rwxsStT-), with a plain name, not
// encrypted (t or b, not T or B), none twice, none and not all of them
// larger than the bound.
std::string zip_listing(const std::string &text, unsigned long long bound)
{
	const std::string refused = "refused\n";
	std::vector<std::string> lines;
	if (!lines_of(text, lines) || lines.size() < 4 ||
	    lines[0].compare(0, 10, "Archive:  ") != 0)
		return refused;
	size_t count = lines.size() - 3, at = 0;
	const std::string &header = lines[1];
	if (!literal(header, at, "Zip file size: ") || run(header, at, digits).empty() ||
	    !literal(header, at, " bytes, number of entries: "))
		return refused;
	std::string entries = header.substr(at);
	if (!size_form(entries) || std::stoull(entries) != count || count > 16)
		return refused;
	const std::string &trailer = lines.back();
	at = 0;
	std::string files = run(trailer, at, digits);
	if (files != std::to_string(count) || !literal(trailer, at, " file"))
		return refused;
	literal(trailer, at, "s");
	if (!literal(trailer, at, ", ") || run(trailer, at, digits).empty() ||
	    !literal(trailer, at, " bytes uncompressed, ") || run(trailer, at, digits).empty() ||
	    !literal(trailer, at, " bytes compressed: "))
		return refused;

	std::string out;
	std::set<std::string> seen;
	unsigned long long total = 0;
	for (size_t i = 2; i < 2 + count; i++) {
		const std::string &line = lines[i];
		at = 0;
		std::string size, kind;
		bool ok = literal(line, at, "-") && run(line, at, "rwxsStT-").size() >= 9;
		// The mode is ten bytes; a longer run of them is no mode.
		ok = ok && at == 10 && spaces(line, at) && !run(line, at, "0123456789.").empty() &&
		     spaces(line, at) && !run(line, at, lower).empty() && spaces(line, at);
		if (ok) {
			size = run(line, at, digits);
			ok = size_form(size) && spaces(line, at) && at + 2 <= line.size() &&
			     in(line[at], "tbTB") && in(line[at + 1], "-lxX");
		}
		if (ok) {
			kind = line.substr(at, 1);
			at += 2;
			ok = spaces(line, at) && !run(line, at, digits).empty() &&
			     spaces(line, at) && run(line, at, alnum).size() == 4 &&
			     spaces(line, at);
		}
		if (ok) {
			std::string day = line.substr(at, 9);
			ok = day.size() == 9 && all_of(day.substr(0, 2), digits) && day[2] == '-' &&
			     all_of(day.substr(3, 3), letters) && day[6] == '-' &&
			     all_of(day.substr(7, 2), digits);
			at += 9;
		}
		if (ok) {
			ok = spaces(line, at);
			std::string time = line.substr(at, 6);
			ok = ok && time.size() == 6 && all_of(time.substr(0, 2), digits) &&
			     time[2] == ':' && all_of(time.substr(3, 2), digits) && time[5] == ' ';
			at += 6;
		}
		std::string name = ok ? line.substr(at) : "";
		if (!ok || !plain(name) || kind == "T" || kind == "B" || !seen.insert(name).second)
			return refused;
		total += std::stoull(size);
		if (std::stoull(size) > bound || total > bound)
			return refused;
		out += "member " + name + " " + size + "\n";
	}
	return out;
}

// A path under the tarball's folder: names of letters, digits and "._+-",
// none "." or "..", joined by single slashes.
bool under(const std::string &path, const std::string &top)
{
	if (path.compare(0, top.size() + 1, top + "/") != 0)
		return false;
	std::string rest = path.substr(top.size() + 1);
	size_t at = 0;
	for (;;) {
		size_t end = rest.find('/', at);
		std::string name = rest.substr(at, end == std::string::npos ? end : end - at);
		if (!all_of(name, std::string(alnum) + "._+-") || name == "." || name == "..")
			return false;
		if (end == std::string::npos)
			return true;
		at = end + 1;
	}
}

// What tar --list --verbose --numeric-owner lists: "TYPE MODE UID/GID SIZE
// DATE TIME PATH", each a file (-) or a folder (d, its path with a slash
// or not) under proclist-VERSION/, or that folder itself, none twice, at
// most 10000, the files' sizes summing to at most the bound.
std::string tar_listing(const std::string &text, unsigned long long bound)
{
	const std::string refused = "refused\n", top = "proclist-" + tar_version;
	std::vector<std::string> lines;
	if (!lines_of(text, lines) || lines.size() > 10000)
		return refused;
	std::string out;
	std::set<std::string> seen;
	unsigned long long total = 0;
	for (const std::string &line : lines) {
		size_t at = 1;
		if (line.empty() || !in(line[0], "-d") || run(line, at, "rwx-").size() != 9 ||
		    !literal(line, at, " ") || run(line, at, digits).empty() ||
		    !literal(line, at, "/") || run(line, at, digits).empty() || !spaces(line, at))
			return refused;
		std::string size = run(line, at, digits);
		std::string when = line.substr(at, 18);
		if (!size_form(size) || when.size() != 18 || when[0] != ' ' ||
		    !all_of(when.substr(1, 4), digits) || when[5] != '-' ||
		    !all_of(when.substr(6, 2), digits) || when[8] != '-' ||
		    !all_of(when.substr(9, 2), digits) || when[11] != ' ' ||
		    !all_of(when.substr(12, 2), digits) || when[14] != ':' ||
		    !all_of(when.substr(15, 2), digits) || when[17] != ' ')
			return refused;
		std::string path = line.substr(at + 18);
		char type = line[0];
		if (type == 'd' && !path.empty() && path.back() == '/')
			path.pop_back();
		if (!(path == top && type == 'd') && !under(path, top))
			return refused;
		if (!seen.insert(path).second)
			return refused;
		total += std::stoull(size);
		if (total > bound)
			return refused;
		out += std::string(1, type) + " " + path + "\n";
	}
	return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return -1;
	std::string text((const char *)data + 1, size - 1);
	unsigned long long bound = shell().bound;
	switch (data[0] % 4) {
	case 0:
		check_bytes("the record", read_record(text),
		            ask("record", text, {"lines_of", "read_record", "record_release"}));
		break;
	case 1:
		check_bytes("SHA256SUMS", read_sums(text),
		            ask("sums", text, {"lines_of", "read_sums"}));
		break;
	case 2:
		check_bytes("unzip's listing", zip_listing(text, bound),
		            ask("zip", text, {"lines_of", "zip_listing"}));
		break;
	case 3:
		check_bytes("tar's listing", tar_listing(text, bound),
		            ask("tar " + tar_version, text, {"lines_of", "tar_listing"}));
		break;
	}
	return 0;
}
