/* Preloaded into en4 by the tests of standard output: once the process has
 * written to standard output, a read of a document at or past the offset in
 * $EN4_CRASH_READ_AT aborts the process, as a filter would that crashes far
 * into a document, so that under --isolate a conversion fails after its
 * output began. With $EN4_CRASH_READ_TERMINATES set, the process sends
 * itself SIGTERM instead, as a user would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

static int wroteOutput = 0;

ssize_t write(int fd, const void *buf, size_t count) {
  if (fd == STDOUT_FILENO && count != 0) wroteOutput = 1;
  ssize_t (*real)(int, const void *, size_t) =
      (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, buf, count);
}

static ssize_t crashOrRead(const char *name, int fd, void *buf, size_t count, off_t offset) {
  const char *at = getenv("EN4_CRASH_READ_AT");
  if (at != NULL && wroteOutput && offset >= atoll(at)) {
    if (getenv("EN4_CRASH_READ_TERMINATES") == NULL) abort();
    kill(getpid(), SIGTERM);
  }
  ssize_t (*real)(int, void *, size_t, off_t) =
      (ssize_t(*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, name);
  return real(fd, buf, count, offset);
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset) {
  return crashOrRead("pread", fd, buf, count, offset);
}

ssize_t pread64(int fd, void *buf, size_t count, off_t offset) {
  return crashOrRead("pread64", fd, buf, count, offset);
}
