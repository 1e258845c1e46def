// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// Comparing output byte for byte, and the bytes that the tool writes.
#ifndef PROCLIST_TESTS_BYTES_H
#define PROCLIST_TESTS_BYTES_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Equal, or both sides in hexadecimal from the first byte that differs.
testing::AssertionResult same_bytes(const std::string &expected, const std::string &actual);

// "进程名：" in code page 936.
const std::string name_label = "\xBD\xF8\xB3\xCC\xC3\xFB\xA3\xBA";
const std::string hyphens(20, '-');
// "进程ID：" in code page 936.
const std::string id_label = "\xBD\xF8\xB3\xCC"
                             "ID"
                             "\xA3\xBA";
// "创建进行快照失败\n" in code page 936.
const std::string snapshot_failed = "\xB4\xB4\xBD\xA8\xBD\xF8\xD0\xD0"
                                    "\xBF\xEC\xD5\xD5\xCA\xA7\xB0\xDC\n";

// The line for one process, ending in eol.
std::string process_line(const std::string &name, const std::string &id, const std::string &eol);

// The line for one process as the decoder writes it in a character set that
// has no Chinese, ASCII or one of a byte per character: every character of the
// labels is "?", the colons too.
std::string decoded_without_chinese(const std::string &name, const std::string &id);

// The lines of output that end in eol; a last line without eol is kept too.
std::vector<std::string> split_lines(const std::string &out, const std::string &eol);

// Takes a line (without its end) apart into its name and id, if it has the form.
bool parse_process_line(const std::string &line, std::string *name, std::string *id);

#endif
