/* Preloaded into en4 by the tests of standard output: a read of a document
 * at or past the offset in $EN4_CRASH_READ_AT aborts the process, as a
 * filter would that crashes far into a document, so that under --isolate a
 * conversion fails after its output began. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

static ssize_t crashOrRead(const char *name, int fd, void *buf, size_t count, off_t offset) {
  const char *at = getenv("EN4_CRASH_READ_AT");
  if (at != NULL && offset >= atoll(at)) abort();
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
