/* Preloaded into en4 by the tests of standard output: once the process has
 * written to standard output, a read of a document at or past the offset in
 * $EN4_CRASH_READ_AT aborts the process, as a filter would that crashes far
 * into a document, so that under --isolate a conversion fails after its
 * output began. With $EN4_CRASH_READ_TERMINATES set, the process sends
 * itself SIGTERM instead, as a user would, and that read waits.
 *
 * With $EN4_FAIL_READ_OF set to a file name, the reads of files of that name
 * (pread, read and fread) fail with EIO, as a failing disk's would, once
 * $EN4_FAIL_READ_AFTER bytes (0 when unset) of them have been read. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int wroteOutput = 0;
static long long failingBytesRead = 0;

ssize_t write(int fd, const void *buf, size_t count) {
  if (fd == STDOUT_FILENO && count != 0) wroteOutput = 1;
  ssize_t (*real)(int, const void *, size_t) =
      (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, buf, count);
}

/* Whether `fd` is open on a file named $EN4_FAIL_READ_OF. */
static int isFailingFile(int fd) {
  const char *name = getenv("EN4_FAIL_READ_OF");
  if (name == NULL) return 0;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return 0;
  target[n] = '\0';
  const char *base = strrchr(target, '/');
  return strcmp(base != NULL ? base + 1 : target, name) == 0;
}

/* Whether a read of `fd` is to fail now; counts what `read` gives of it. */
static int failsNow(int fd) {
  if (!isFailingFile(fd)) return 0;
  const char *after = getenv("EN4_FAIL_READ_AFTER");
  return failingBytesRead >= (after != NULL ? atoll(after) : 0);
}

static void counted(int fd, ssize_t n) {
  if (n > 0 && isFailingFile(fd)) failingBytesRead += n;
}

static ssize_t crashOrRead(const char *name, int fd, void *buf, size_t count, off_t offset) {
  const char *at = getenv("EN4_CRASH_READ_AT");
  if (at != NULL && wroteOutput && offset >= atoll(at)) {
    if (getenv("EN4_CRASH_READ_TERMINATES") == NULL) abort();
    kill(getpid(), SIGTERM);
    /* The reading waits for the signal to be handled: on a busy machine
     * the rest of the document could be converted first. */
    sleep(30);
  }
  if (failsNow(fd)) {
    errno = EIO;
    return -1;
  }
  ssize_t (*real)(int, void *, size_t, off_t) =
      (ssize_t(*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, name);
  ssize_t n = real(fd, buf, count, offset);
  counted(fd, n);
  return n;
}

/* Reads at the file's own position fail the same way; so do those through
 * stdio (librevenge's file stream): fread gives nothing, as it does when the
 * read under it fails. */
ssize_t read(int fd, void *buf, size_t count) {
  if (failsNow(fd)) {
    errno = EIO;
    return -1;
  }
  ssize_t (*real)(int, void *, size_t) = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
  const ssize_t n = real(fd, buf, count);
  counted(fd, n);
  return n;
}

size_t fread(void *buf, size_t size, size_t count, FILE *stream) {
  const int fd = fileno(stream);
  if (failsNow(fd)) {
    errno = EIO;
    return 0;
  }
  size_t (*real)(void *, size_t, size_t, FILE *) =
      (size_t(*)(void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fread");
  const size_t n = real(buf, size, count, stream);
  counted(fd, (ssize_t)(n * size));
  return n;
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset) {
  return crashOrRead("pread", fd, buf, count, offset);
}

ssize_t pread64(int fd, void *buf, size_t count, off_t offset) {
  return crashOrRead("pread64", fd, buf, count, offset);
}
