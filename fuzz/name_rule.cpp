// The Linux layer's rule for a process's name, held against a model of it,
// byte for byte: from an executable's link target, its file name, without
// the kernel's " (deleted)" mark where the file is really gone; from a
// command name, the bytes before the kernel's line feed; either cut to 259
// bytes, and each control byte (0x00 to 0x1F, 0x7F) and each C1 control in
// UTF-8 (C2 80 to C2 9F) made one "?". Any bytes, also those that no /proc
// gives: a name longer than a file name may be, a command name longer than
// the kernel keeps, zero bytes.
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

std::string model(std::string name, bool exe, bool gone)
{
	const std::string mark = " (deleted)";
	if (exe) {
		if (gone && name.size() > mark.size() &&
		    name.compare(name.size() - mark.size(), mark.size(), mark) == 0)
			name.erase(name.size() - mark.size());
		size_t slash = name.rfind('/');
		if (slash != std::string::npos)
			name.erase(0, slash + 1);
	} else if (!name.empty() && name.back() == '\n') {
		name.pop_back();
	}
	name = name.substr(0, 259);

	// No C1 control is made of two others, nor is one made by blanking:
	// each can go in turn, then each control byte.
	for (int c = 0x80; c <= 0x9F; c++) {
		const std::string c1 = {'\xC2', (char)c};
		for (size_t at; (at = name.find(c1)) != std::string::npos;)
			name.replace(at, 2, "?");
	}
	for (char &c : name) {
		if ((unsigned char)c < 0x20 || c == 0x7F)
			c = '?';
	}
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
