/* Preloaded into en4 by the isolation tests: pidfd_open fails with ENOSYS,
 * as on kernels before 5.3, so that en4 watches its children without one. */
#include <errno.h>
#include <sys/types.h>

int pidfd_open(pid_t pid, unsigned int flags) {
  (void)pid;
  (void)flags;
  errno = ENOSYS;
  return -1;
}
