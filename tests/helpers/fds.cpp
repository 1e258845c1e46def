// SPDX-FileCopyrightText: 2026 The proclist developers
// SPDX-License-Identifier: MIT
// fds: writes on standard error the descriptors it was started with, in
// order, separated by spaces: what a program that the tests start receives.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>

int main()
{
	DIR *dir = opendir("/proc/self/fd");
	if (dir == nullptr)
		return 1;
	std::set<int> open_fds;
	for (const struct dirent *e = readdir(dir); e != nullptr; e = readdir(dir))
		if (e->d_name[0] != '.')
			open_fds.insert(atoi(e->d_name));
	open_fds.erase(dirfd(dir)); // the probe's own, to read the list
	closedir(dir);
	const char *sep = "";
	for (int fd : open_fds) {
		fprintf(stderr, "%s%d", sep, fd);
		sep = " ";
	}
	return 0;
}
