/* A host written against the public header only: it loads the library with
 * dlopen, takes the entry table from VwGetRtns and calls the entry points of
 * the filter interface, the character stream and the block files, checking
 * what they answer. Usage: en4_dlopen_host PATH-TO-LIBRARY */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vs_en4.h"

/* Runs one long sequence of checks through pointers fetched at run time. A failed CHECK is counted
   and the run goes on, whereas a missing export ends the program at once. The host side is a
   MemoryFile whose routines count their calls, so a check can tell whether the library used the
   file or answered from its own buffer. The sequence has state: the Proc, the stream and the file
   position carry over from one check to the next, so moving a line changes what later lines see. */
static int checks, failures;

#define CHECK(cond)                                                            \
  do {                                                                         \
    ++checks;                                                                  \
    if (!(cond)) {                                                             \
      ++failures;                                                              \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                          \
  } while (0)

static void *library;

/* The address of an exported name, as a routine or as data. */
static void *Data(const char *name) {
  void *p = dlsym(library, name);
  if (!p) {
    fprintf(stderr, "not exported: %s\n", name);
    exit(1);
  }
  return p;
}

static VwRtn Rtn(const char *name) {
  VwRtn r;
  void *p = Data(name);
  /* Copies the bits, because ISO C defines no conversion from an object pointer to a function
     pointer. */
  memcpy(&r, &p, sizeof r);
  return r;
}

/* Declares name##Fn, of the type the header gives the routine, bound to the
 * exported name. */
#define BIND(name)            \
  __typeof__(&name) name##Fn; \
  bind(&name##Fn, sizeof name##Fn, #name)

static void bind(void *fn, size_t size, const char *name) {
  VwRtn r = Rtn(name);
  memcpy(fn, &r, size);
}

/* All bits set, the value the open calls answer on failure. It is not NULL, so a null test alone
   would miss it. */
#define FAILED(type) ((type *)~(uintptr_t)0)

/* ---- An in-memory BlockFile -------------------------------------------- */

typedef struct MemoryFile {
  BlockFile ops; /* first: the filter sees a BlockFile */
  const uint8_t *data;
  uint32_t size, pos;
  int reads, seeks, tells, closes, opens;
  int lastSeekMode, lastSeekOffset;
  int failOpenKind; /* an Open of this kind fails */
  char lastOpenName[300];
  struct MemoryFile *next; /* what Open hands out */
} MemoryFile;

static int32_t MemClose(BlockFile *f) {
  ((MemoryFile *)f)->closes++;
  return 0;
}

static int32_t MemRead(BlockFile *f, void *dst, uint32_t max, uint32_t *count) {
  MemoryFile *m = (MemoryFile *)f;
  /* A position past the end gives 0 instead of a huge unsigned difference, and the read then
     succeeds with no bytes. */
  uint32_t n = m->pos < m->size ? m->size - m->pos : 0;
  if (n > max) n = max;
  memcpy(dst, m->data + m->pos, n);
  m->pos += n;
  *count = n;
  m->reads++;
  return 0;
}

static int32_t MemSeek(BlockFile *f, int32_t mode, int32_t offset) {
  MemoryFile *m = (MemoryFile *)f;
  m->seeks++;
  m->lastSeekMode = mode;
  m->lastSeekOffset = offset;
  /* Mode 2 counts from the end, other modes from the start. The unsigned sum wraps, so size 8 with
     offset -1 gives 7. */
  m->pos = (mode == 2 ? m->size : 0) + (uint32_t)offset;
  return 0;
}

static int32_t MemTell(BlockFile *f, uint32_t *pos) {
  MemoryFile *m = (MemoryFile *)f;
  m->tells++;
  *pos = m->pos;
  return 0;
}

static MemoryFile *opener; /* Open is not given the file it is made through */

static int32_t MemOpen(BlockFile **out, int32_t kind, const void *name, int32_t one) {
  MemoryFile *m = opener;
  m->opens++;
  if (kind == 9) {
    const BaseNameSpec *spec = (const BaseNameSpec *)name;
    /* For kind 9 the name argument is a record, and it must carry the file the open was made
       through. */
    CHECK(spec->file == &m->ops);
    snprintf(m->lastOpenName, sizeof m->lastOpenName, "9:%s", spec->name);
  } else {
    snprintf(m->lastOpenName, sizeof m->lastOpenName, "%d:%s", (int)kind, (const char *)name);
  }
  CHECK(one == 1);
  /* Comes after the count and the name are recorded, so failed attempts show in opens and
     lastOpenName too. */
  if (kind == m->failOpenKind) return -1;
  *out = &m->next->ops;
  return 0;
}

static void MakeFile(MemoryFile *m, const uint8_t *data, uint32_t size) {
  memset(m, 0, sizeof *m);
  m->ops.Close = MemClose;
  m->ops.Read = MemRead;
  m->ops.Seek = MemSeek;
  m->ops.Tell = MemTell;
  m->ops.Open = MemOpen;
  m->data = data;
  m->size = size;
  /* Matches neither kind 1 nor kind 9, so opens succeed until a check sets another value. They
     need next to be set first, since the memset leaves it null. */
  m->failOpenKind = -1;
}

/* ---- Output routines ------------------------------------------------------ */

static int marks;
static int32_t Mark(int32_t a, uint32_t u1, uint32_t u2) {
  (void)a;
  (void)u1;
  (void)u2;
  return ++marks;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
     the names out of global lookup, so they are reached through this handle. */
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }

  /* The entry table. */
  BIND(VwGetRtns);
  VwRtn table[19];
  /* SODummy as filler shows whether slots 15 and 16 are really set to NULL or just skipped. */
  for (int i = 0; i < 19; ++i) table[i] = Rtn("SODummy");
  VwGetRtnsFn(table, 19);
  static const char *const names[19] = {"VwStreamOpen", "VwStreamSection",    "VwStreamRead",  "VwStreamTell",
                                        "VwStreamSeek", "VwGetInfo",          "VwGetData",     "VwSetData",
                                        "VwLocalUp",    "VwLocalDown",        "VwAllocProc",   "VwFreeProc",
                                        "VwSetUser",    "VwSetSoRtn",         "VwStreamClose", NULL,
                                        NULL,           "VwStreamReadRecord", "VwDoSpecial"};
  for (int i = 0; i < 19; ++i) CHECK(names[i] ? table[i] == Rtn(names[i]) : table[i] == NULL);

  int32_t (*GetInfo)(void *, uint32_t, uint32_t);
  Proc *(*AllocProc)(void);
  void (*FreeProc)(Proc *);
  void (*SetUser)(uint32_t, uint32_t, Proc *);
  void (*GetData)(void *, Proc *);
  void (*SetData)(void *, Proc *);
  void (*LocalUp)(BlockFile *, CharStream **, Proc *);
  void (*LocalDown)(CharStream *, BlockFile **, uint32_t);
  void (*SetSoRtn)(int32_t, SoRtn, Proc *);
  int32_t (*StreamTell)(CharStream *, Proc *);
  void (*StreamClose)(void *, void *);
  void (*StreamReadRecord)(void *, void *, void *);
  void (*DoSpecial)(void);
  /* The indexes follow the order of names above. A wrong index would still compile, as memcpy
     checks no types. */
  memcpy(&GetInfo, &table[5], sizeof table[5]);
  memcpy(&GetData, &table[6], sizeof table[6]);
  memcpy(&SetData, &table[7], sizeof table[7]);
  memcpy(&LocalUp, &table[8], sizeof table[8]);
  memcpy(&LocalDown, &table[9], sizeof table[9]);
  memcpy(&AllocProc, &table[10], sizeof table[10]);
  memcpy(&FreeProc, &table[11], sizeof table[11]);
  memcpy(&SetUser, &table[12], sizeof table[12]);
  memcpy(&SetSoRtn, &table[13], sizeof table[13]);
  memcpy(&StreamTell, &table[3], sizeof table[3]);
  memcpy(&StreamClose, &table[14], sizeof table[14]);
  memcpy(&StreamReadRecord, &table[17], sizeof table[17]);
  memcpy(&DoSpecial, &table[18], sizeof table[18]);

  /* Host queries and the identity record. */
  uint8_t buffer[16];
  uint16_t u16;
  uint32_t u32;
  memset(buffer, 0xCC, sizeof buffer);
  CHECK(GetInfo(buffer, 1, 0) == 1);
  memcpy(&u16, buffer, 2);
  CHECK(u16 == 428 && buffer[2] == 0xCC);
  CHECK(GetInfo(buffer, 2, 0) == 1);
  memcpy(&u16, buffer, 2);
  /* Kept for later: the output slots of a Proc start at this offset. */
  const size_t streamData = u16;
  CHECK(sizeof(void *) != 4 || streamData == 916);
  CHECK(GetInfo(buffer, 0x10007, 0) == 1);
  memcpy(&u16, buffer, 2);
  CHECK(u16 == 1074);
  CHECK(GetInfo(buffer, 12, 0) == 1);
  memcpy(&u32, buffer, 4);
  CHECK(u32 == 0x12345678u && buffer[4] == 0xCC);
  CHECK(GetInfo(buffer, 8, 0) == 1 && memcmp(buffer, "Oct 12 1995", 12) == 0);
  memset(buffer, 0xCC, sizeof buffer);
  CHECK(GetInfo(buffer, 13, 0) == 0 && GetInfo(buffer, 0, 0) == 0 && buffer[0] == 0xCC);
  const VwOverlayId *id = (const VwOverlayId *)Data("VwEn4OverlayId");
  CHECK(id->id == 1074 && id->code == 120 && strcmp(id->name, "Enable Word Processor 4.x") == 0);
  const VwKeywordTable *keywords = (const VwKeywordTable *)Data("VwStreamStaticName");
  CHECK(keywords != NULL);

  /* SUAlloc and SODummy, exported by name only. */
  BIND(SUAlloc);
  BIND(SODummy);
  unsigned char *zeroed = (unsigned char *)SUAllocFn(64, 0);
  CHECK(zeroed != NULL);
  int nonZero = 0;
  for (int i = 0; zeroed && i < 64; ++i) nonZero += zeroed[i] != 0;
  CHECK(nonZero == 0);
  /* The memory comes from the library but is given back with the host's free. */
  free(zeroed);
  CHECK(SODummyFn() == 0);

  /* Two Procs: the output slots, the user words and the save area. */
  const size_t slots = streamData, users = streamData + 65 * sizeof(SoRtn);
  const size_t procBytes = sizeof(void *) == 4 ? 1188 : users + 8;
  Proc *a = AllocProc();
  Proc *b = AllocProc();
  CHECK(a != NULL && b != NULL);
  memset(a, 0x11, procBytes);
  memset(b, 0x22, procBytes);

  static const uint8_t text[] = {0x34, 0x12, 'a', 'b', 'c', 'd', 'e', 'f'};
  MemoryFile doc;
  MakeFile(&doc, text, sizeof text);
  CharStream *stream = NULL;
  SetSoRtn(1, (SoRtn)(void (*)(void))Mark, a); /* lost: VwLocalUp resets the slots */
  LocalUp(&doc.ops, &stream, a);
  CHECK(stream != NULL);
  SoRtn slot, dummy = (SoRtn)Rtn("SODummy"), mark = (SoRtn)(void (*)(void))Mark;
  for (int i = 0; i < 65; ++i) {
    memcpy(&slot, (unsigned char *)a + slots + (size_t)i * sizeof(SoRtn), sizeof slot);
    CHECK(slot == dummy);
  }
  SetSoRtn(14, mark, a);
  memcpy(&slot, (unsigned char *)a + slots + 15 * sizeof(SoRtn), sizeof slot);
  CHECK(slot == mark);
  /* 66 and 0 lie just outside 1 to 65; the count below has to stay at the one slot set before. */
  SetSoRtn(66, mark, a);
  SetSoRtn(0, mark, a);
  int marked = 0;
  for (int i = 0; i < 65; ++i) {
    memcpy(&slot, (unsigned char *)a + slots + (size_t)i * sizeof(SoRtn), sizeof slot);
    marked += slot == mark;
  }
  CHECK(marked == 1);

  SetUser(0xCAFEF00Du, 7, a);
  memcpy(&u32, (unsigned char *)a + users, 4);
  CHECK(u32 == 0xCAFEF00Du);
  memcpy(&u32, (unsigned char *)a + users + 4, 4);
  CHECK(u32 == 7);

  /* Eight bytes more than the save area, as a guard that shows a copy running too far. */
  unsigned char save[428 + 8];
  memset(save, 0xCC, sizeof save);
  GetData(save, a);
  CHECK(memcmp(save, a, 428) == 0 && save[428] == 0xCC);
  SetData(save, b);
  CHECK(memcmp(b, a, 428) == 0);
  int changed = 0;
  for (size_t i = 428; i < procBytes; ++i) changed += ((unsigned char *)b)[i] != 0x22;
  CHECK(changed == 0);

  /* The character stream of VwLocalUp. */
  BIND(GetInt);
  BIND(vxfilbuf);
  BIND(VwCharSeek);
  BIND(VwCharTell);
  BIND(VwBlockToChar);
  BIND(VwCharToBlock);
  CHECK(StreamTell(stream, a) == 0); /* binds the stream to the Proc */
  CHECK(GetIntFn(a) == 0x1234);
  CHECK(VwCharTellFn(stream) == 2 && doc.reads == 1 && doc.tells == 1 && doc.seeks == 0);
  /* Moves from 2 to 3 inside the buffer, so the file is not asked to seek. The later seek from the
     end does reach it. */
  CHECK(VwCharSeekFn(stream, 1, 1) == 0 && VwCharTellFn(stream) == 3 && doc.seeks == 0);
  CHECK(GetIntFn(a) == ('b' | 'c' << 8));
  CHECK(VwCharSeekFn(stream, -1, 2) == 0 && doc.seeks == 1 && doc.lastSeekMode == 2);
  /* One byte is left. The end counts as -1 for the high byte: 'f' + (-1 * 256) = 'f' - 256. The
     next call has no byte at all and gives -1 - 256 = -257. */
  CHECK(GetIntFn(a) == 'f' - 256);
  CHECK(GetIntFn(a) == -257);
  CHECK(VwCharSeekFn(stream, 0, 0) == 0 && VwCharTellFn(stream) == 0);
  CHECK(vxfilbufFn(stream) == 0x34 && VwCharTellFn(stream) == 1);

  CharStream *second = VwBlockToCharFn(&doc.ops);
  CHECK(second != NULL && VwCharTellFn(second) == 0);
  CHECK(VwCharToBlockFn(second) == &doc.ops);

  /* Entry points that do nothing. */
  memcpy(buffer, "unchanged", 10);
  StreamClose(stream, a);
  StreamReadRecord(stream, buffer, a);
  DoSpecial();
  BIND(VwGetSectionData);
  BIND(VwSetSectionData);
  VwGetSectionDataFn(buffer, a);
  VwSetSectionDataFn(buffer, a);
  CHECK(strcmp((char *)buffer, "unchanged") == 0 && doc.closes == 0);

  BlockFile *back = NULL;
  LocalDown(stream, &back, 0);
  CHECK(back == &doc.ops && doc.closes == 0);
  FreeProc(a);
  FreeProc(b);
  FreeProc(NULL);

  /* Block files. */
  BIND(VwBlockRead);
  BIND(VwBlockSeek);
  BIND(VwBlockTell);
  BIND(VwBlockClose);
  BIND(VwBlockOpen);
  BIND(VwCharBlockOpen);
  BIND(VwCharBlockClose);
  MakeFile(&doc, text, sizeof text);
  uint8_t got[8];
  uint16_t count = 0;
  CHECK(VwBlockReadFn(&doc.ops, got, 0x10003, &count) == 0 && count == 3 && memcmp(got, text, 3) == 0);
  CHECK(VwBlockSeekFn(&doc.ops, 100, 2) == 0 && doc.lastSeekMode == 2 && doc.lastSeekOffset == 100);
  CHECK(VwBlockSeekFn(&doc.ops, 5, 0) == 0 && VwBlockTellFn(&doc.ops) == 5);
  CHECK(VwBlockCloseFn(&doc.ops) == 0 && doc.closes == 1);

  MemoryFile next;
  MakeFile(&next, text + 2, 6);
  doc.next = &next;
  /* Both next and opener have to be set before the first open: MemOpen reads one to find the
     other. */
  opener = &doc;
  CHECK(VwBlockOpenFn(&doc.ops, "dir/name", 0) == &next.ops && doc.opens == 1);
  doc.failOpenKind = 1;
  /* Kind 1 fails and kind 9 follows, so opens goes from 1 to 3. */
  CHECK(VwBlockOpenFn(&doc.ops, "c:dir\\name", 0) == &next.ops && doc.opens == 3);
  CHECK(strcmp(doc.lastOpenName, "9:name") == 0);
  doc.failOpenKind = 9;
  CHECK(VwBlockOpenFn(&doc.ops, "", 0) == FAILED(BlockFile) && doc.opens == 3);

  doc.failOpenKind = -1;
  CharStream *over = VwBlockToCharFn(&doc.ops);
  for (int fallback = 0; fallback < 2; ++fallback) {
    doc.failOpenKind = fallback ? 1 : -1;
    CharStream *opened = VwCharBlockOpenFn(over, "x/other", 0x10000);
    CHECK(opened != NULL && opened != FAILED(CharStream));
    CHECK(strcmp(doc.lastOpenName, fallback ? "9:other" : "1:x/other") == 0);
    /* CHECK does not stop the run, so a bad pointer has to be skipped here. */
    if (opened == NULL || opened == FAILED(CharStream)) continue;
    /* Nothing rewinds next between the two passes, yet 'a' is expected in both: a new stream has
       to start at position 0 even though the first pass has read from the file. */
    CHECK(vxfilbufFn(opened) == 'a');
    CHECK(VwCharBlockCloseFn(opened) == 0 && next.closes == fallback + 1);
  }
  doc.failOpenKind = 9;
  CHECK(VwCharBlockOpenFn(over, "", 0) == FAILED(CharStream));
  /* closes is still 1 from the direct close above; closing the opened streams closed next, not
     doc. */
  CHECK(VwCharToBlockFn(over) == &doc.ops && doc.closes == 1);

  /* Comes last, since the bound routines may be gone once the library is closed. */
  dlclose(library);
  printf("dlopen host: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
