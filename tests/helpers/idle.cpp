// A process for the tests to list: it waits until it is ended. Given an
// argument, it takes that as its command name first.
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc > 1)
		prctl(PR_SET_NAME, argv[1], 0, 0, 0);
	for (;;)
		pause();
}
