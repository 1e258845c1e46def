// A process for the tests to list: it waits until it is ended.
#include <unistd.h>

int main()
{
	for (;;)
		pause();
}
