// proclist-decode [--names CHARSET]: reads proclist's output on standard input
// and writes it as text of this locale's character set: the tool's texts from
// GBK, each executable name from CHARSET (by default the locale's own, as
// names are on Linux; CP936 for a listing from a Chinese Windows).
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "decode.h"

int main(int argc, char **argv)
{
	setlocale(LC_ALL, "");
	const char *out_charset = nl_langinfo(CODESET);
	const char *names_charset = out_charset;
	if (argc == 3 && strcmp(argv[1], "--names") == 0) {
		names_charset = argv[2];
	} else if (argc != 1) {
		fprintf(stderr, "usage: proclist-decode [--names CHARSET]\n");
		return 2;
	}

	decoder d;
	if (!open_decoder(&d, names_charset, out_charset)) {
		fprintf(stderr, "proclist-decode: cannot convert from GBK and %s to %s\n",
		        names_charset, out_charset);
		return 2;
	}
	char *line = nullptr;
	size_t capacity = 0;
	ssize_t len;
	std::string text;
	while ((len = getline(&line, &capacity, stdin)) > 0) {
		text.clear();
		decode_line(&d, line, (size_t)len, &text);
		fwrite(text.data(), 1, text.size(), stdout);
	}
	free(line);
	close_decoder(&d);

	if (ferror(stdin)) {
		perror("proclist-decode: reading standard input");
		return 1;
	}
	if (fflush(stdout) != 0 || ferror(stdout)) {
		perror("proclist-decode: writing standard output");
		return 1;
	}
	return 0;
}
