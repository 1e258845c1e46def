// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// proclist-decode [--names CHARSET] [FILE ...]: reads proclist's output from
// each FILE in turn (standard input where there is none, or for "-") and writes
// it as text of this locale's character set: the tool's texts from GBK, each
// executable name from CHARSET (by default the locale's own, as names are on
// Linux; CP936 for a listing from a Chinese Windows). The files are one stream,
// as cat would join them: a line cut between two files is decoded whole.
// Exits with 0, with 1 when a file cannot be read (every other file is still
// decoded) or the output not written (which ends it at once), and with 2 for a
// usage error.
#include <err.h>
#include <getopt.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "decode.h"

namespace {

const char usage[] = "usage: proclist-decode [--names CHARSET] [FILE ...]\n";

const char help[] = "Shows proclist's output as text of this locale's character set: the tool's\n"
                    "texts decoded from GBK, each executable name from CHARSET (by default the\n"
                    "locale's own; CP936 for a listing from a Chinese Windows). Reads each FILE\n"
                    "in turn, or standard input where there is none or for \"-\". The locale\n"
                    "is the first of LC_ALL, LC_CTYPE and LANG that is set and not empty; in\n"
                    "the C locale the Chinese comes out as \"?\" (set LC_ALL=C.UTF-8 there).\n"
                    "\n"
                    "  --names CHARSET, --names=CHARSET\n"
                    "                 the character set of the names, as iconv names it\n"
                    "  -h, --help     this text\n"
                    "  --version      the version and the licence\n"
                    "\n"
                    "Examples:\n"
                    "  proclist | proclist-decode\n"
                    "  proclist-decode --names CP936 list.txt\n"
                    "\n"
                    "Exit status: 0 when all went well, 1 when a file could not be read or the\n"
                    "output not written, 2 for a usage error. See proclist-decode(1).\n";

const char version[] = "proclist-decode (proclist) " PROCLIST_VERSION "\n" PROCLIST_COPYRIGHT "\n"
                       "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n";

[[noreturn]] void usage_error()
{
	fputs(usage, stderr);
	exit(2);
}

// The locale's own text for messages: a file name, or an argument, as the
// decoder writes a name, so that none drives the terminal that shows it.
decoder messages;

std::string shown(const char *arg)
{
	std::string out;
	decode_name(&messages, arg, &out);
	return out;
}

// What is read, kept from one file to the next.
struct reader {
	char *line = nullptr;
	size_t capacity = 0;
	std::string pending; // a last line without its end, to be joined with the next file's first
	std::string text;
};

void write_decoded(decoder *d, const std::string &line, std::string *text)
{
	text->clear();
	decode_line(d, line.data(), line.size(), text);
	if (fwrite(text->data(), 1, text->size(), stdout) != text->size())
		err(1, "standard output");
}

// Decodes each whole line of in. False on a read error, with errno set.
bool decode_file(decoder *d, FILE *in, reader *r)
{
	ssize_t len;
	while ((len = getline(&r->line, &r->capacity, in)) > 0) {
		r->pending.append(r->line, (size_t)len);
		if (r->line[len - 1] == '\n') {
			write_decoded(d, r->pending, &r->text);
			r->pending.clear();
		}
	}
	return !ferror(in);
}

} // namespace

// The options' values, beyond every character, so that an unknown short
// option (whose character getopt_long gives) is told from them.
enum { names_option = 256, help_option, version_option };

// Writes text to standard output and ends the run.
[[noreturn]] void print_and_exit(const char *text)
{
	fputs(text, stdout);
	if (fclose(stdout) != 0)
		err(1, "standard output");
	exit(0);
}

int main(int argc, char **argv)
{
	setlocale(LC_ALL, "");
	const char *out_charset = nl_langinfo(CODESET);
	const char *names_charset = out_charset;
	if (open_decoder(&messages, out_charset, out_charset) != nullptr)
		errx(2, "unknown character set %s", out_charset);
	static const option options[] = {
	        {"names", required_argument, nullptr, names_option},
	        {"help", no_argument, nullptr, help_option},
	        {"version", no_argument, nullptr, version_option},
	        {nullptr, 0, nullptr, 0},
	};
	opterr = 0; // its messages are ours
	int opt;
	while ((opt = getopt_long(argc, argv, ":h", options, nullptr)) != -1) {
		if (opt == help_option || opt == 'h') {
			fputs(usage, stdout);
			print_and_exit(help);
		} else if (opt == version_option) {
			print_and_exit(version);
		} else if (opt == names_option && optarg[0] != '\0') {
			names_charset = optarg;
		} else if (opt == names_option || opt == ':') {
			warnx("--names needs a character set");
			usage_error();
		} else if (optopt == help_option) {
			warnx("--help takes no value");
			usage_error();
		} else if (optopt == version_option) {
			warnx("--version takes no value");
			usage_error();
		} else if (optopt != 0) {
			const char option[] = {'-', (char)optopt, '\0'};
			warnx("unknown option %s", shown(option).c_str());
			usage_error();
		} else {
			warnx("unknown option %s", shown(argv[optind - 1]).c_str());
			usage_error();
		}
	}
	std::vector<const char *> files(argv + optind, argv + argc);
	if (files.empty())
		files.push_back("-");

	decoder d;
	if (const char *unknown = open_decoder(&d, names_charset, out_charset)) {
		warnx("unknown character set %s", shown(unknown).c_str());
		usage_error();
	}
	int status = 0;
	reader r;
	for (const char *file : files) {
		bool is_stdin = strcmp(file, "-") == 0;
		std::string name = is_stdin ? "standard input" : shown(file);
		FILE *in = stdin;
		if (is_stdin) {
			clearerr(stdin);
		} else if ((in = fopen(file, "re")) == nullptr) {
			warn("%s", name.c_str());
			status = 1;
			continue;
		}
		if (!decode_file(&d, in, &r)) {
			warn("%s", name.c_str());
			status = 1;
		}
		if (!is_stdin)
			fclose(in);
	}
	if (!r.pending.empty())
		write_decoded(&d, r.pending, &r.text);
	free(r.line);
	close_decoder(&d);
	close_decoder(&messages);

	if (fclose(stdout) != 0)
		err(1, "standard output");
	return status;
}
