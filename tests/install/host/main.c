/* Asks the installed filter two questions and checks that the library came
 * from the installed package under its versioned name.
 * Usage: en4_install_host LIBDIR */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vs_en4.h"

/* Exits with 0 when the checks pass, 1 at the first that fails and 2 on a wrong argument count,
   testing the filter's answers before the file they came from. */
int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBDIR\n", argv[0]);
    return 2;
  }
  uint16_t save = 0, id = 0;
  /* The chain stops at the first miss, so a wrong save is reported with id still 0. */
  if (VwGetInfo(&save, 1, 0) != 1 || save != 428 || VwGetInfo(&id, 7, 0) != 1 || id != 1074) {
    fprintf(stderr, "VwGetInfo answered %u and %u, not 428 and 1074\n", save, id);
    return 1;
  }

  Dl_info info;
  void *address;
  int32_t (*query)(void *, uint32_t, uint32_t) = VwGetInfo;
  /* ISO C defines no conversion from a function pointer to void *, so the bytes are copied. */
  memcpy(&address, &query, sizeof address);
  if (!dladdr(address, &info) || !info.dli_fname) {
    fprintf(stderr, "dladdr does not know VwGetInfo\n");
    return 1;
  }
  const char *slash = strrchr(info.dli_fname, '/');
  const char *name = slash ? slash + 1 : info.dli_fname;
  char loaded[PATH_MAX], wanted[PATH_MAX];
  /* Compared before realpath, which would put a symlink's target in place of its name. */
  if (strcmp(name, "libvs_en4.so.1") != 0) {
    fprintf(stderr, "VwGetInfo comes from %s, not from libvs_en4.so.1\n", info.dli_fname);
    return 1;
  }
  /* With /opt/lib wanted, /opt/lib64/x passes strncmp but has '6' where '/' must follow. */
  if (!realpath(info.dli_fname, loaded) || !realpath(argv[1], wanted) ||
      strncmp(loaded, wanted, strlen(wanted)) != 0 || loaded[strlen(wanted)] != '/') {
    fprintf(stderr, "libvs_en4.so.1 was loaded from %s, not from %s\n", info.dli_fname, argv[1]);
    return 1;
  }
  printf("VwGetInfo answers from %s\n", info.dli_fname);
  return 0;
}
