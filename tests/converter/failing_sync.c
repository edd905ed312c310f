/* Preloaded into en4 by the sync tests: every fdatasync and syncfs fails
 * with EIO, as on a disk that cannot keep what it is given. */
#define _GNU_SOURCE
#include <errno.h>

int fdatasync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}

int syncfs(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}
