// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The Linux layer's rule for a process's name, held against a model of it,
// byte for byte: from an executable's link target, its file name, without
// the kernel's " (deleted)" mark where the file is really gone; from a
// command name, the bytes before the kernel's line feed; either cut to 259
// bytes, and each control byte (0x00 to 0x1F, 0x7F) and each C1 control in
// UTF-8 (C2 80 to C2 9F) made one "?". Any bytes, also those that no /proc
// gives: a name longer than a file name may be, a command name longer than
// the kernel keeps, zero bytes. Each thing that the rule takes off, cuts or
// blanks is one of the target's ways.
//
// The input's first byte chooses: bit 0 an executable's link target, or else
// a command name; bit 1, for a link target, whether its file is gone. The rest
// is the bytes read.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "check.h"
#include "linux/proc_name.h"

namespace {

const char *const mark_off = "the mark taken off the name of a file that is gone";
const char *const mark_kept = "the mark kept where the file is there";
const char *const only_mark = "a name that is only the mark, kept";
const char *const folders_off = "the folders taken off";
const char *const no_folder = "a link target without a folder";
const char *const line_feed_off = "the line feed taken off";
const char *const cut = "cut to 259 bytes";
const char *const c1_cut = "a C1 control cut in two by the cut, its lead byte kept";
const char *const c1 = "a C1 control made one ?";
const char *const lone_c2 = "a C2 byte that starts no C1 control, kept";
const char *const zero = "a zero byte made ?";
const char *const control = "a control byte made ?";
const char *const del = "DEL made ?";

std::string model(std::string name, bool exe, bool gone)
{
	if (ways().patterns.empty()) {
		for (const char *way :
		     {mark_off, mark_kept, only_mark, folders_off, no_folder, line_feed_off, cut,
		      c1_cut, c1, lone_c2, zero, control, del})
			add_way(way);
	}
	const std::string mark = " (deleted)";
	if (exe) {
		bool marked = name.size() >= mark.size() &&
		              name.compare(name.size() - mark.size(), mark.size(), mark) == 0;
		if (marked && name.size() == mark.size()) {
			took(only_mark);
		} else if (marked && gone) {
			took(mark_off);
			name.erase(name.size() - mark.size());
		} else if (marked) {
			took(mark_kept);
		}
		size_t slash = name.rfind('/');
		if (slash != std::string::npos) {
			took(folders_off);
			name.erase(0, slash + 1);
		} else {
			took(no_folder);
		}
	} else if (!name.empty() && name.back() == '\n') {
		took(line_feed_off);
		name.pop_back();
	}
	if (name.size() > 259) {
		took(cut);
		if (name[258] == '\xC2' && (unsigned char)name[259] >= 0x80 &&
		    (unsigned char)name[259] <= 0x9F)
			took(c1_cut);
		name.resize(259);
	}

	// No C1 control is made of two others, nor is one made by blanking:
	// each can go in turn, then each control byte.
	bool c1s = false;
	for (int c = 0x80; c <= 0x9F; c++) {
		const std::string c1_bytes = {'\xC2', (char)c};
		for (size_t at; (at = name.find(c1_bytes)) != std::string::npos;) {
			c1s = true;
			name.replace(at, 2, "?");
		}
	}
	if (c1s)
		took(c1);
	if (name.find('\xC2') != std::string::npos)
		took(lone_c2);
	bool zeros = false, controls = false, dels = false;
	for (char &c : name) {
		zeros = zeros || c == '\0';
		controls = controls || (c != '\0' && (unsigned char)c < 0x20);
		dels = dels || c == 0x7F;
		if ((unsigned char)c < 0x20 || c == 0x7F)
			c = '?';
	}
	if (zeros)
		took(zero);
	if (controls)
		took(control);
	if (dels)
		took(del);
	return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return -1;
	bool exe = (data[0] & 1) != 0;
	bool gone = (data[0] & 2) != 0;
	std::string bytes((const char *)data + 1, size - 1);
	std::string expected = model(bytes, exe, gone);

	// Each in memory of its own size, where a read or write past it is seen.
	std::unique_ptr<char[]> read(new char[bytes.size()]);
	memcpy(read.get(), bytes.data(), bytes.size());
	std::string given;
	if (exe) {
		std::unique_ptr<char[]> name(new char[name_max]);
		size_t len = exe_file_name(read.get(), bytes.size(), gone, name.get());
		check(len <= name_max, "a name longer than the record keeps");
		given.assign(name.get(), len);
	} else {
		size_t len = command_name(read.get(), bytes.size());
		check(len <= bytes.size(), "a name longer than what was read");
		given.assign(read.get(), len);
	}
	check_bytes(exe ? "the executable's name" : "the command name", expected, given);
	return 0;
}
