/* Preloaded into en4 by the interruption test: every fdatasync first waits,
 * so that a temporary output is sure to exist when the signal arrives. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

int fdatasync(int fd) {
  const struct timespec wait = {1, 0};
  nanosleep(&wait, NULL);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return real ? real(fd) : 0;
}
