/* vs_en4.h: the C interface of libvs_en4, the import filter for
 * "Enable Word Processor 4.x" documents.
 *
 * A host loads the library, fetches the entry table with VwGetRtns, wraps its
 * own file object in a CharStream with VwLocalUp, registers its output
 * routines with VwSetSoRtn, and then calls VwStreamOpen, VwStreamSection and
 * VwStreamRead. Every output routine receives the two user words set with
 * VwSetUser as its last two arguments. A stream is used by one caller at a
 * time: output routines may change the routines and user words of the Proc,
 * and may tell the stream that is being read at a break, but must not read or
 * seek it. */
#ifndef VS_EN4_H
#define VS_EN4_H

#include <stdint.h>

#if defined(VS_EN4_BUILDING)
#define VW_API __attribute__((visibility("default")))
#else
#define VW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opaque records (sizes come from VwGetInfo) ------------------------ */

typedef struct Proc Proc;             /* per-document reading state */
typedef struct CharStream CharStream; /* buffered reader over a BlockFile */

/* ---- Routine references ------------------------------------------------ */

typedef void (*VwRtn)(void); /* one slot of the 19-slot entry table */
typedef void (*SoRtn)(void); /* one output routine, cast by the host */

/* ---- The host's file object -------------------------------------------- */

typedef struct BlockFile BlockFile;

typedef int32_t (*BlockCloseFn)(BlockFile *f);
typedef int32_t (*BlockReadFn)(BlockFile *f, void *dst, uint32_t max, uint32_t *count);
typedef int32_t (*BlockSeekFn)(BlockFile *f, int32_t mode, int32_t offset);
typedef int32_t (*BlockTellFn)(BlockFile *f, uint32_t *pos);
typedef int32_t (*BlockOpenFn)(BlockFile **out, int32_t kind, const void *name, int32_t one);

/* The seven operations open the record; the host's own fields may follow.
 * Every operation returns 0 for success. */
struct BlockFile {
  BlockCloseFn Close; /* slot 0 */
  BlockReadFn Read;   /* slot 1: count 0 at the end of the file */
  VwRtn Unused2;      /* slot 2: never called */
  BlockSeekFn Seek;   /* slot 3: mode 0 from the start, 2 from the end */
  BlockTellFn Tell;   /* slot 4 */
  VwRtn Unused5;      /* slot 5: never called */
  BlockOpenFn Open;   /* slot 6: kind 1 a name, kind 9 a BaseNameSpec */
};

/* Argument of Open with kind 9: a base name to look up beside `file`. */
typedef struct BaseNameSpec {
  BlockFile *file;
  char name[256];
} BaseNameSpec;

/* ---- Records handed to the host ---------------------------------------- */

/* One tab stop, valid only during the SoTabStop call. */
typedef struct TabStopOut {
  int16_t type;      /* 1 left, 2, 3 centre, 4 aligned on `character` */
  int16_t character; /* 0 to 255 for type 4, otherwise 0 */
  int16_t reserved;  /* always 0 */
  int32_t position;  /* twips, 144 per column */
} TabStopOut;

/* Filled by VwStreamOpen. */
typedef struct FileInfo {
  uint16_t type;  /* 120 */
  uint16_t flags; /* 1 */
  char name[41];  /* the format name */
} FileInfo;

/* The exported identity record. */
typedef struct VwOverlayId {
  uint16_t id;   /* 1074 */
  uint8_t code;  /* 120 */
  char name[41]; /* "Enable Word Processor 4.x" */
} VwOverlayId;

/* The exported percent-command keyword table. */
typedef struct VwKeywordTable {
  uint16_t counts[12];   /* counts[i]: number of keywords of length i + 1 */
  char keywords[26][14]; /* by length, NUL padded, one empty slot last */
} VwKeywordTable;

/* ---- Output routines ---------------------------------------------------- */

/* Every output routine the filter calls, one line each:
 *
 *   X(ID, id, Name, event, ARGUMENTS)
 *
 * ID = id is the value VwSetSoRtn takes, "So" Name the routine's name, event
 * a short lower-case name for what it reports (the host layer names its
 * handlers so), and ARGUMENTS the routine's own arguments in order, each
 * I(name) for an int32_t or T(name) for a const TabStopOut *. Every routine
 * returns int32_t and takes the two user words (uint32_t user1, uint32_t
 * user2) after its own arguments; only the answer of SoBreak is read. The
 * argument names are unique within a routine. */
#define VS_EN4_OUTPUT_ROUTINES(X, I, T)                                                                   \
  X(SO_CHAR, 1, Char, charOut, I(ch))                                                                     \
  X(SO_SPECIALCHAR, 3, SpecialChar, specialChar, I(code) I(one)) /* 1 tab, 4, 6, 7, 9 date, 10 time; 1 */ \
  X(SO_CHARATTR, 4, CharAttr, charAttr, I(attr) I(on))                                                    \
  X(SO_CHARHEIGHT, 5, CharHeight, charHeight, I(height))                                                  \
  X(SO_PARAALIGN, 6, ParaAlign, paraAlign, I(align)) /* 1 left, 2 right, 3 centre, 4 justify */           \
  X(SO_PARAINDENTS, 7, ParaIndents, paraIndents, I(left) I(right) I(first)) /* twips */                   \
  X(SO_STARTTABS, 8, StartTabs, startTabs, )                                                              \
  X(SO_ENDTABS, 9, EndTabs, endTabs, )                                                                    \
  X(SO_TABSTOP, 10, TabStop, tabStop, T(stop))                                                            \
  X(SO_MARGINS, 11, Margins, margins, I(left) I(right))  /* twips */                                      \
  X(SO_BREAK, 13, Break, breakOut, I(breakType) I(zero)) /* 1 paragraph, 2 end; 0; 1 back stops */        \
  X(SO_SECTIONTYPE, 26, SectionType, sectionType, I(sectionType))                                         \
  X(SO_FONTBYID, 44, FontById, fontById, I(fontId))                                                       \
  X(SO_PARASPACING, 46, ParaSpacing, paraSpacing, I(spacingType) I(twips) I(z1) I(z2)) /* 2, twips, 0, 0 */

/* ---- Output routine ids for VwSetSoRtn ---------------------------------- */

#define VS_EN4_ROUTINE_ID_(ID, id, Name, event, arguments) ID = id,
#define VS_EN4_NO_ARGUMENT_(name)
enum { VS_EN4_OUTPUT_ROUTINES(VS_EN4_ROUTINE_ID_, VS_EN4_NO_ARGUMENT_, VS_EN4_NO_ARGUMENT_) };
#undef VS_EN4_ROUTINE_ID_
#undef VS_EN4_NO_ARGUMENT_

/* ---- Values the output routines carry ----------------------------------- */

enum {
  SO_TWIPS_PER_COLUMN = 144, /* a ruler column, in the twips of positions and indents */
  SO_LINE_COLUMNS = 75,      /* the line SoMargins announces, in columns; right indents count back from it */
  SO_LINE_TWIPS = 10800,     /* the same line in twips: SoMargins(0, SO_LINE_TWIPS) */
  SO_SINGLE_SPACING = 240,   /* SoParaSpacing twips of single line spacing */
  SO_SPACING_LINE = 2        /* the spacing type SoParaSpacing sends: the twips of one line */
};
enum {                       /* SoSpecialChar codes */
  SO_SPECIAL_TAB = 1,        /* a tab */
  SO_SPECIAL_PAGE_BREAK = 4, /* a forced page break */
  SO_SPECIAL_BULLET = 6,     /* the byte 7, shown as a bullet */
  SO_SPECIAL_BYTE_C4 = 7,    /* the byte 0xC4, shown as the code page's character for it */
  SO_SPECIAL_DATE = 9,       /* a date field */
  SO_SPECIAL_TIME = 10       /* a time field */
};
enum { SO_ALIGN_LEFT = 1, SO_ALIGN_RIGHT = 2, SO_ALIGN_CENTRE = 3, SO_ALIGN_JUSTIFY = 4 }; /* SoParaAlign */
enum { SO_BREAK_PARAGRAPH = 1, SO_BREAK_DOCUMENT = 2 };                                 /* SoBreak types */

/* ---- Entry table and host queries -------------------------------------- */

VW_API void VwGetRtns(VwRtn table[19], uint32_t level);                     /* fill the entry table */
VW_API int32_t VwGetInfo(void *buffer, uint32_t id, uint32_t extra);        /* answer query 1 to 12 */
VW_API Proc *VwAllocProc(void);                                             /* new, uninitialised Proc */
VW_API void VwFreeProc(Proc *proc);                                         /* release a Proc (null ok) */
VW_API void *SUAlloc(uint32_t size, uint32_t extra);                        /* zero-filled allocation */
VW_API void VwSetUser(uint32_t user1, uint32_t user2, Proc *proc);          /* set the two user words */
VW_API void VwGetData(void *buffer, Proc *proc);                            /* copy the save area out */
VW_API void VwSetData(void *buffer, Proc *proc);                            /* copy the save area in */
VW_API void VwLocalUp(BlockFile *file, CharStream **streamOut, Proc *proc); /* wrap file, reset outputs */
VW_API void VwLocalDown(CharStream *stream, BlockFile **fileOut, uint32_t extra); /* unwrap file */
VW_API void VwSetSoRtn(int32_t id, SoRtn routine, Proc *proc); /* register an output routine */
VW_API int32_t SODummy(void);                                  /* the do-nothing output */

/* ---- Reading a document ------------------------------------------------- */

VW_API int32_t VwStreamOpen(CharStream *stream, int32_t a, int32_t b, FileInfo *info,
                            Proc *proc);                        /* check header: 0 or -4 */
VW_API int32_t VwStreamSection(CharStream *stream, Proc *proc); /* announce section, load fonts */
VW_API int32_t VwStreamRead(CharStream *stream, Proc *proc);    /* read on: 0 at a stop, -1 at the end */
VW_API int32_t VwStreamTell(CharStream *stream, Proc *proc);    /* remember the position */
VW_API int32_t VwStreamSeek(CharStream *stream, Proc *proc);    /* return to the remembered position */
VW_API void VwStreamClose(void *a, void *b);                    /* does nothing */
VW_API void VwGetSectionData(void *a, void *b);                 /* does nothing */
VW_API void VwSetSectionData(void *a, void *b);                 /* does nothing */
VW_API void VwStreamReadRecord(void *a, void *b, void *c);      /* does nothing */
VW_API void VwDoSpecial(void);                                  /* does nothing */

/* ---- Reading steps ------------------------------------------------------ */

VW_API int32_t ProcessRuler(Proc *proc);        /* read a ruler record into proc */
VW_API int32_t SetParaAttributes(Proc *proc);   /* send indents, alignment, tab stops */
VW_API int32_t SetSymbolAttributes(Proc *proc); /* send the current attributes as on */
VW_API int32_t OffSymbolAttributes(Proc *proc); /* send the current attributes as off */
VW_API int32_t ReadFontTable(Proc *proc);       /* load the font table */
VW_API int32_t CheckPercentCommands(CharStream *stream, int32_t remaining, Proc *proc); /* match a keyword */
VW_API int32_t ParseSpecTop(CharStream *stream, uint32_t start, Proc *proc); /* read a spec record */

/* ---- Character stream --------------------------------------------------- */

VW_API int32_t GetInt(Proc *proc);                                           /* signed 16-bit little-endian */
VW_API int32_t vxfilbuf(CharStream *stream);                                 /* refill; next byte or -1 */
VW_API int32_t VwCharSeek(CharStream *stream, int32_t offset, int32_t mode); /* 0 start, 1 here, 2 end */
VW_API uint32_t VwCharTell(CharStream *stream);                              /* current position */
VW_API CharStream *VwBlockToChar(BlockFile *file);                           /* new stream over file */
VW_API BlockFile *VwCharToBlock(CharStream *stream);                         /* free stream, give file back */

/* ---- Block files -------------------------------------------------------- */

VW_API int32_t VwBlockRead(BlockFile *file, void *dst, uint32_t count, uint16_t *countOut); /* 0 or -1 */
VW_API int32_t VwBlockSeek(BlockFile *file, int32_t offset, uint32_t mode);                 /* 0 or -1 */
VW_API int32_t VwBlockTell(BlockFile *file);  /* position or -1 */
VW_API int32_t VwBlockClose(BlockFile *file); /* close; always 0 */
VW_API BlockFile *VwBlockOpen(BlockFile *file, const char *name,
                              uint32_t extra); /* (BlockFile *)-1 on failure */
VW_API CharStream *VwCharBlockOpen(CharStream *stream, const char *name,
                                   uint32_t extra);  /* (CharStream *)-1 on failure */
VW_API int32_t VwCharBlockClose(CharStream *stream); /* free stream, close file; 0 */

/* ---- Exported data ------------------------------------------------------ */

VW_API extern const VwOverlayId VwEn4OverlayId[1];
VW_API extern const VwKeywordTable VwStreamStaticName;

#ifdef __cplusplus
}
#endif

#endif /* VS_EN4_H */
