// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The program, unchanged, over a snapshot that the input scripts, held
// against a model of the run: the bytes it writes and the status it ends
// with. The program runs in this process, again for each input, over a
// scripted stand-in for the snapshot calls; the formatter and the check for a
// standard output are the Linux layer's own.
//
// The input, through FuzzedDataProvider: a byte of choices (whether the
// snapshot fails, whether there is a standard output at all, whether a read
// fails and which, with an error or as the end of the list, whether writing
// fails and from which byte on), then the
// snapshot's records, each an id and a name of up to the record's 259 bytes
// (zero bytes too: the name ends at the first).
//
// On the way the stand-in checks what the run relies on of the program: one
// snapshot call, then a first read and the next ones into the same record,
// its dwSize set and the rest as the last read left it, no read after one
// gave none, and one release, after the last read.

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "listing.h"
#include "platform.h"

int run_program(); // src/main.cpp's main

namespace {

struct record {
	DWORD pid;
	std::string name;
};

// What the stand-in delivers, and what it has seen of the program.
struct script {
	bool snapshot_fails;
	size_t failing_read; // the read, counting from 0, that fails; SIZE_MAX none
	DWORD read_error;    // why it fails: an error, or the end of the list
	std::vector<record> records;

	int snapshots;
	size_t reads;
	bool ended; // a read gave no entry
	int releases;
	PROCESSENTRY32 delivered; // the record as the last read left it
};

script the_script;
int snapshot_token;

HANDLE our_handle()
{
	return &snapshot_token;
}

// A byte that no name or field is made of here: a read that left it in a
// record delivered what it wrote besides the name.
const int filler = 0xA5;

BOOL read_entry(HANDLE handle, PROCESSENTRY32 *pe, bool first)
{
	script &s = the_script;
	check(handle == our_handle(), "a read of another handle");
	check(s.releases == 0, "a read after the release");
	check(!s.ended, "a read after a read that gave none");
	check(first == (s.reads == 0),
	      first ? "a second first read" : "a next read before the first");
	check(pe->dwSize == sizeof *pe, "a read with the record's size not set");
	check(first || memcmp(pe, &s.delivered, sizeof *pe) == 0,
	      "the record changed between reads");
	size_t at = s.reads++;
	if (at == s.failing_read || at == s.records.size()) {
		// A failed read may leave anything in the record.
		memset(pe->szExeFile, filler, sizeof pe->szExeFile);
		s.ended = true;
		SetLastError(at == s.records.size() ? ERROR_NO_MORE_FILES : s.read_error);
		return 0;
	}
	memset((char *)pe + sizeof pe->dwSize, filler, sizeof *pe - sizeof pe->dwSize);
	pe->th32ProcessID = s.records[at].pid;
	memcpy(pe->szExeFile, s.records[at].name.c_str(), s.records[at].name.size() + 1);
	s.delivered = *pe;
	return 1;
}

} // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID)
{
	check(dwFlags == TH32CS_SNAPPROCESS && th32ProcessID == 0,
	      "not a snapshot of every process");
	check(++the_script.snapshots == 1, "a second snapshot");
	return the_script.snapshot_fails ? INVALID_HANDLE_VALUE : our_handle();
}

BOOL Process32First(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	return read_entry(hSnapshot, lppe, true);
}

BOOL Process32Next(HANDLE hSnapshot, PROCESSENTRY32 *lppe)
{
	return read_entry(hSnapshot, lppe, false);
}

BOOL CloseHandle(HANDLE hObject)
{
	check(hObject == our_handle(), "a release of another handle");
	check(the_script.ended, "a release before the last read");
	the_script.releases++;
	return 1;
}

namespace {

// Standard output, as the program's stream: what reaches it, and how much
// it takes, as a disk that fills up.
struct output {
	std::string bytes;
	size_t failing_from; // SIZE_MAX: none
};

// A write that does not fit writes what does, and every later one fails: no
// write can go through after one has failed, nor land past what was lost.
ssize_t write_output(void *cookie, const char *buf, size_t size)
{
	output *out = (output *)cookie;
	size_t room = out->failing_from - out->bytes.size();
	if (room == 0) {
		errno = ENOSPC;
		return -1;
	}
	size_t written = size < room ? size : room;
	out->bytes.append(buf, written);
	return (ssize_t)written;
}

// Descriptor 1 for a run: open for writing, or, for a process with no
// standard output, for reading only; and what it was before.
int stdout_fd = -1;
int writable_null = -1;
int read_only_null = -1;

std::string model_line(const record &r)
{
	return std::string(PROCLIST_NAME_LABEL) + r.name.c_str() + PROCLIST_ID_LABEL +
	       std::to_string((int32_t)r.pid) + "\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	stdout_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
	writable_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	read_only_null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	check(writable_null >= 0 && read_only_null >= 0, "cannot open /dev/null");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzedDataProvider in(data, size);
	uint8_t choices = in.ConsumeIntegral<uint8_t>();
	script &s = the_script;
	s = script();
	s.snapshot_fails = (choices & 0x07) == 0x07;
	bool has_stdout = (choices & 0x18) != 0x18;
	s.failing_read = choices & 0x20 ? in.ConsumeIntegral<uint8_t>() : SIZE_MAX;
	s.read_error = choices & 0x80 ? ERROR_NO_MORE_FILES : ERROR_READ_FAULT;
	output out{"", choices & 0x40 ? in.ConsumeIntegral<uint16_t>() : SIZE_MAX};
	if (!has_stdout)
		out.failing_from = 0; // nowhere to write
	while (in.remaining_bytes() > 0 && s.records.size() < 1000) {
		DWORD pid = in.ConsumeIntegral<uint32_t>();
		s.records.push_back({pid, in.ConsumeRandomLengthString(MAX_PATH - 1)});
	}

	// The model.
	std::string expected;
	size_t delivered = s.failing_read < s.records.size() ? s.failing_read : s.records.size();
	if (s.snapshot_fails) {
		expected = snapshot_failed;
	} else {
		for (size_t i = 0; i < delivered; i++)
			expected += model_line(s.records[i]);
	}
	bool lost = expected.size() > out.failing_from;
	// A read that failed with an error cut the listing short.
	bool cut = s.failing_read < s.records.size() && s.read_error != ERROR_NO_MORE_FILES;
	int expected_status = s.snapshot_fails ? -1 : (lost && has_stdout) || cut ? 1 : 0;

	// The run, its standard output this stream.
	FILE *stream = fopencookie(&out, "w", {nullptr, write_output, nullptr, nullptr});
	check(stream != nullptr, "cannot make a stream");
	setvbuf(stream, nullptr, _IOFBF, 4096);
	FILE *saved = stdout;
	stdout = stream;
	dup2(has_stdout ? writable_null : read_only_null, 1);
	int status = run_program();
	if (stdout_fd >= 0)
		dup2(stdout_fd, 1);
	else
		close(1);
	stdout = saved;
	fclose(stream);

	check(s.snapshots == 1, "no snapshot taken");
	check(s.releases == (s.snapshot_fails ? 0 : 1),
	      s.snapshot_fails ? "a release of a failed snapshot" : "no release of the snapshot");
	check(s.reads == (s.snapshot_fails ? 0 : delivered + 1),
	      "not every entry read, or a read after the end");
	// Every byte that fits reaches the output, in order: all that the run
	// wrote, or as much of it as the disk holds.
	check_bytes("the output", expected.substr(0, out.failing_from), out.bytes);
	check(status == expected_status, "the wrong status");
	return 0;
}
