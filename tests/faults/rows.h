// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// The fault table: each fault that the program must survive, and how it must
// end. fault_rows_test runs every row on the shipped exe under the fault DLL,
// on the program over the scripted snapshot interface and on the Linux build,
// so that a row that one of them ends otherwise fails for that one alone.
// docs/faults.md tells how to add a row.
#ifndef PROCLIST_TESTS_FAULT_ROWS_H
#define PROCLIST_TESTS_FAULT_ROWS_H

#include <stddef.h>
#include <stdint.h>

// What must reach standard output.
enum class expected_out {
	message,    // the failure message alone, byte for byte
	lines,      // exactly count lines, each in the line form
	every_line, // a line in the line form for every entry that a read gave
	bytes,      // exactly count bytes: whole lines in the line form, then
	            // the start of one
};

struct fault_row {
	const char *name;  // the test's name
	const char *fault; // PROCLIST_FAULT, as faults/fault_grammar.h reads it
	int status;        // as a POSIX shell sees it: -1 is 255
	expected_out out;
	size_t count;
	// The error of the read that ends the walk (ERROR_NO_MORE_FILES, 18, at
	// the end of the list), or 0 where nothing may be read: after a failed
	// snapshot, the only call is the snapshot's.
	uint32_t walk_end;
	// Processes with long names are listed too, so that the listing is more
	// than a block of the C runtime's, 4096 bytes, and a write to a file
	// comes before the walk's end; and one write fails before the last
	// read, after which the walk goes on to the end.
	bool fails_mid_walk;
};

// Windows error codes: 5 ERROR_ACCESS_DENIED, 8 ERROR_NOT_ENOUGH_MEMORY, 18
// ERROR_NO_MORE_FILES, 112 ERROR_DISK_FULL, 232 ERROR_NO_DATA (the pipe is
// being closed), 233 ERROR_PIPE_NOT_CONNECTED, 998 ERROR_NOACCESS.
const fault_row fault_rows[] = {
        {"NoFault", "none", 0, expected_out::every_line, 0, 18, false},
        {"SnapshotFails", "snapshot:8", 255, expected_out::message, 0, 0, false},
        {"EmptySnapshot", "first:18", 0, expected_out::lines, 0, 18, false},
        {"SnapshotEndsAfterOneEntry", "next:1:18", 0, expected_out::lines, 1, 18, false},
        {"SnapshotEndsAfterThreeEntries", "next:3:18", 0, expected_out::lines, 3, 18, false},
        {"FirstReadFails", "first:998", 1, expected_out::lines, 0, 998, false},
        {"ThirdReadFails", "next:2:5", 1, expected_out::lines, 2, 5, false},
        {"DiskFullAtOnce", "write:0:112", 1, expected_out::bytes, 0, 18, false},
        {"DiskFullMidLine", "write:100:112", 1, expected_out::bytes, 100, 18, false},
        {"DiskFullMidWalk", "write:4000:112", 1, expected_out::bytes, 4000, 18, true},
        {"ReaderGoneAtOnce", "broken:0:232", 1, expected_out::bytes, 0, 18, false},
        {"ReaderGoneMidLine", "broken:100:233", 1, expected_out::bytes, 100, 18, false},
        {"EveryWriteRefused", "broken:0:5", 0, expected_out::bytes, 0, 18, false},
        {"BudgetNeverReached", "write:1000000:112", 0, expected_out::every_line, 0, 18, false},
};

#endif
