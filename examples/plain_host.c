/* plain_host: the smallest host of the filter, in C. It links libvs_en4,
 * wraps a stdio file in a BlockFile, registers two output routines and prints
 * the document's characters (as the document's 8-bit codes) with one line per
 * paragraph.
 *
 *   plain_host letter.en4
 */
#include <stdio.h>
#include <stdlib.h>

#include "vs_en4.h"

/* The host's file object: the seven operations first, then its own fields. */
typedef struct {
  BlockFile ops;
  FILE *fp;
} StdioFile;

static int32_t file_close(BlockFile *f) { (void)f; return 0; }

static int32_t file_read(BlockFile *f, void *dst, uint32_t max, uint32_t *count) {
  StdioFile *s = (StdioFile *)f;
  *count = (uint32_t)fread(dst, 1, max, s->fp);
  return ferror(s->fp) ? -1 : 0;
}

static int32_t file_seek(BlockFile *f, int32_t mode, int32_t offset) {
  StdioFile *s = (StdioFile *)f;
  /* Mode 0 positions are unsigned 32-bit file offsets. */
  if (mode == 0) return fseek(s->fp, (long)(uint32_t)offset, SEEK_SET) == 0 ? 0 : -1;
  return fseek(s->fp, (long)offset, mode == 2 ? SEEK_END : SEEK_CUR) == 0 ? 0 : -1;
}

static int32_t file_tell(BlockFile *f, uint32_t *pos) {
  long at = ftell(((StdioFile *)f)->fp);
  if (at < 0) return -1;
  *pos = (uint32_t)at;
  return 0;
}

static int32_t file_open(BlockFile **out, int32_t kind, const void *name, int32_t one) {
  (void)out, (void)kind, (void)name, (void)one;
  return -1; /* this host opens no further files */
}

static int32_t on_char(int32_t ch, uint32_t user1, uint32_t user2) {
  (void)user1, (void)user2;
  putchar(ch);
  return 0;
}

static int32_t on_special(int32_t code, int32_t one, uint32_t user1, uint32_t user2) {
  (void)one, (void)user1, (void)user2;
  if (code == 1) putchar('\t');
  return 0;
}

static int32_t on_break(int32_t type, int32_t zero, uint32_t user1, uint32_t user2) {
  (void)zero, (void)user1, (void)user2;
  if (type == 1) putchar('\n');
  return 0; /* 1 would make VwStreamRead return, so the host could save its place */
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: plain_host FILE\n");
    return 2;
  }
  StdioFile file = {{file_close, file_read, NULL, file_seek, file_tell, NULL, file_open}, fopen(argv[1], "rb")};
  if (file.fp == NULL) {
    perror(argv[1]);
    return 1;
  }
  Proc *proc = VwAllocProc();
  CharStream *stream = NULL;
  FileInfo info;
  VwLocalUp(&file.ops, &stream, proc); /* resets every output slot: register after it */
  if (proc == NULL || stream == NULL) {
    fprintf(stderr, "plain_host: out of memory\n");
    return 1;
  }
  VwSetSoRtn(SO_CHAR, (SoRtn)on_char, proc);
  VwSetSoRtn(SO_SPECIALCHAR, (SoRtn)on_special, proc);
  VwSetSoRtn(SO_BREAK, (SoRtn)on_break, proc);
  VwSetUser(0, 0, proc); /* handed back with every output call */

  int status = 0;
  if (VwStreamOpen(stream, 0, 0, &info, proc) == 0) {
    VwStreamSection(stream, proc);
    while (VwStreamRead(stream, proc) != -1) {
    }
  } else {
    fprintf(stderr, "plain_host: %s: not an %s document\n", argv[1], info.name);
    status = 1;
  }
  BlockFile *back = NULL;
  VwStreamClose(stream, proc);
  VwLocalDown(stream, &back, 0);
  VwFreeProc(proc);
  fclose(file.fp);
  return status;
}
