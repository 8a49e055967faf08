/* anno: what a host provides.
 *
 * The library reads a document only through the toolkit's sibling modules (data
 * access, utility, chunker, content access) and takes memory only from the Windows
 * process heap and movable global memory. It defines none of these functions: the
 * process that loads it does. On Windows the platform functions are KERNEL32's; on
 * other systems a host defines them with C linkage (the in-tree anno_winapi does). The
 * module functions come from the host's own modules, or from the in-tree stand-in
 * anno_toolkit. The handle types (DAHandle, DARetrievedDoc, CHHandle, CAHandle) are
 * declared in anno.h; the library never looks inside them.
 *
 * Each declaration states what the library asks of the function, what it reads back
 * and what it does when the call fails. Module functions return 0 for success and
 * anything else for a failure; where a failure is "passed on", the library's caller
 * gets the module's code unchanged as the export's result. Codes said to come from
 * ANMapPosition are those of mapping an ordinal: mapping a position gives AN_ERR_BADARG
 * for every failure in making a chunk's character map.
 *
 * Ids. Item and character ids are (chunk << 16) | index: an item's index within its
 * chunk, a character's index among the characters of its chunk. Ids grow in document
 * order (a walk that meets an id not above the last one ends there), and chunk 0xFFFF
 * is not mapped.
 *
 * Threads. The library starts no threads and keeps no global mutable state. It calls
 * these functions only from inside its exported functions, on the caller's thread,
 * and none after the export has returned. Calls about one document never overlap
 * while callers keep anno.h's rule (one thread per document at a time); calls about
 * different documents, and heap and global-memory calls, may come from several
 * threads at once.
 *
 * Compiles as C99 and as C++. */
#ifndef ANNO_HOST_H
#define ANNO_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "anno/anno.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

/* Module functions have default visibility; on Windows they are exported while the
 * in-tree stand-in (anno_toolkit) is being built. */
#if defined(_WIN32) && defined(ANNO_BUILDING_TOOLKIT)
#define AN_MODULE_API __declspec(dllexport)
#elif defined(__GNUC__)
#define AN_MODULE_API __attribute__((visibility("default")))
#else
#define AN_MODULE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Data access -------------------------------------------------------------------- */

/* A document's module data is an array of pointer slots owned by the data-access
 * module. The library uses one slot, for its annotation state; it writes that slot
 * only under the module-data lock (ANInit, ANDeInit) and reads it through DAGetAnno. */
#define ANMOD_SLOT_ANNO 151u  /* module-data slot of the annotation state */
#define ANMOD_SLOT_COUNT 152u /* module-data slots at least present */

/* Options and the kind of document the library opens for reading content. */
#define ANMOD_OPTION_CHARSET 338482u /* DAGetOption: bit 0x10 picks ANMOD_CHARSET_WIDE */
#define ANMOD_OPTION_CHARSET_BIT 0x10u
#define ANMOD_CHARSET_WIDE 0x14B00000u /* two bytes per character */
#define ANMOD_OPEN_FROM_CHUNKER 18u    /* DAOpenDocument kind */
#define ANMOD_SETOPT_CHARSET 1u        /* DASetOption id */

/* Gives the value of slot ANMOD_SLOT_ANNO of `doc`'s module data in *instance: null
 * when the document has no annotation state. Nearly every export that takes a
 * document asks it first, ANTrackAnno at every position of a drawing walk, so it
 * should be cheap. Exports that return result codes pass a failure on; the others
 * (ANStartAnnoTrack, ANTrackAnno, ANGetHiliteStyle, ANAnnoEvent, ANNextPos) take it as
 * no state. ANTrackAnno ignores the code and reads *instance (set to null before the
 * call), so a failing call must leave *instance alone. */
AN_MODULE_API uint32_t DAGetAnno(DAHandle doc, void **instance);

/* Gives the record that owns `doc`'s module data, for DAGetOption and the module-data
 * lock. On success *retrieved must be usable: it is not checked for null. Called by
 * ANInit (after DAGetHChunker), ANDeInit and ANClearUserData; a failure is passed on
 * and nothing changes. */
AN_MODULE_API uint32_t DARetrieveDocHandle(DAHandle doc, DARetrievedDoc *retrieved);

/* Locks the module data and gives its slots in *slots: at least ANMOD_SLOT_COUNT
 * pointers, of which the library reads and writes only ANMOD_SLOT_ANNO. Taken once at
 * a time by ANInit, ANDeInit and ANClearUserData, never nested, and always followed by
 * exactly one DAUnlockModuleData, also when the lock failed. While it is held the
 * library calls no callback; ANDeInit closes the content document under it
 * (CACloseContent, DACloseDocument) and frees memory.
 * A failure: ANInit calls DADestroyModuleData, frees what it made and passes the code
 * on; ANDeInit passes it on and keeps the state; ANClearUserData frees nothing and
 * returns 0. A success with null *slots: ANDeInit and ANClearUserData take it as no
 * state; ANInit writes through it, so give a slot array there. */
AN_MODULE_API uint32_t DALockModuleData(DARetrievedDoc retrieved, void ***slots);

/* Ends the lock of DALockModuleData; called once after every lock call, whether that
 * call succeeded or not, so an unlock after a failed lock must do no harm. The result
 * is not looked at. */
AN_MODULE_API uint32_t DAUnlockModuleData(DARetrievedDoc retrieved);

/* Called by ANInit only, when DALockModuleData failed (before the unlock that
 * follows): the module drops the document's module data. The result is not looked
 * at. */
AN_MODULE_API uint32_t DADestroyModuleData(DARetrievedDoc retrieved);

/* Gives the chunker of `doc`. ANInit keeps it in the annotation state and uses it
 * until ANDeInit, so it must stay valid that long. A failure is passed on by ANInit,
 * which then makes nothing; a null chunker makes ANInit return 0 without a state. */
AN_MODULE_API uint32_t DAGetHChunker(DAHandle doc, CHHandle *chunker);

/* Asked by ANInit for ANMOD_OPTION_CHARSET with `flags` 0. Only bit
 * ANMOD_OPTION_CHARSET_BIT of *value is read: set, content is read in
 * ANMOD_CHARSET_WIDE; clear, in the character set UTGetOSCharSet gives. The result
 * is not looked at and *value is read either way (it starts at 0), so a failing call
 * should leave it alone. */
AN_MODULE_API uint32_t DAGetOption(DARetrievedDoc retrieved, uint32_t option, uint32_t flags,
                                   uint32_t *value);

/* Opens a second document over the content of the first, for position mapping: `kind`
 * is ANMOD_OPEN_FROM_CHUNKER, `source` the address of a CHHandle variable holding the
 * document's chunker, `flags` 0. Asked at most once per annotation state, when
 * mapping first reads a chunk's characters; the library closes it with DACloseDocument
 * at ANDeInit. A failure (what *newDoc holds is then ignored) is final for the state:
 * that mapping gives AN_ERR_NOSTATE and later ones find chunks without characters. */
AN_MODULE_API uint32_t DAOpenDocument(DAHandle *newDoc, uint32_t kind, void *source,
                                      uint32_t flags);

/* Sets the character set the document from DAOpenDocument delivers content in:
 * `option` ANMOD_SETOPT_CHARSET, `value` a uint32_t, `size` 4. A failure closes that
 * document and counts as a failed DAOpenDocument. */
AN_MODULE_API uint32_t DASetOption(DAHandle doc, uint32_t option, const void *value, uint32_t size);

/* Closes a document the library opened with DAOpenDocument (never a caller's): at
 * ANDeInit, or after DASetOption or CAOpenContent failed. The result is not looked at;
 * the library forgets the handle either way. */
AN_MODULE_API uint32_t DACloseDocument(DAHandle doc);

/* ---- Utility ------------------------------------------------------------------------ */

/* The character set content is read in when the document's option does not ask for
 * ANMOD_CHARSET_WIDE; asked by ANInit when the option bit is clear. It cannot fail:
 * the value is handed to DASetOption as it is. */
AN_MODULE_API uint32_t UTGetOSCharSet(void);

/* ---- Chunker ------------------------------------------------------------------------ */

/* Id classes, and the item types and fields the library gives a meaning. */
#define ANMOD_CLASS_ITEM 0u        /* items */
#define ANMOD_CLASS_SECTION 1u     /* sections, groups of whole chunks */
#define ANMOD_CLASS_CHAR 2u        /* characters of text items */
#define ANMOD_CLASS_RANGE 16u      /* the document's own ranges (ANBuildAnnos) */
#define ANMOD_ITEM_TEXT 7u         /* field2: first character id; field3: characters */
#define ANMOD_ITEM_RANGE_END 68u   /* field2: the code of the range it ends */
#define ANMOD_ITEM_SKIP_FIRST 240u /* types 240 and 241: passed over by range annotations */
#define ANMOD_ITEM_SKIP_LAST 241u
#define ANMOD_ITEM_CUT_TYPE 0u /* with field2 == ANMOD_ITEM_CUT_FIELD: a cut */
#define ANMOD_ITEM_CUT_FIELD 1u

/* Chunker records: the caller provides the record, the chunker fills it. */
typedef struct CHItemInfo {
    uint32_t field1; /* class 0: item type; class 16: first item id */
    uint32_t field2; /* text item: first character id; type 68: range code; class 16: range code */
    uint32_t field3; /* text item: number of characters */
    uint32_t reserved[5];
} CHItemInfo;
AN_STATIC_ASSERT(sizeof(CHItemInfo) == 32, "CHItemInfo is 32 bytes");

typedef struct CHRunInfo {
    uint32_t field1;
    uint32_t field2; /* the run's first id */
    uint32_t field3; /* the run's last id */
    uint32_t reserved[5];
} CHRunInfo;
AN_STATIC_ASSERT(sizeof(CHRunInfo) == 32, "CHRunInfo is 32 bytes");

typedef struct CHSectionInfo {
    uint32_t field1;
    uint32_t field2;
    uint32_t field3; /* the section's last id */
    uint32_t reserved[5];
} CHSectionInfo;
AN_STATIC_ASSERT(sizeof(CHSectionInfo) == 32, "CHSectionInfo is 32 bytes");

/* Describes item `id` of `idClass` in *info and, when `nextId` is not null, gives the
 * id of the item after it. The library asks:
 *   class 0  the item under a position: its type, and for a text item (type 7) its
 *            characters, ids field2 to field2 + field3 - 1. Stepping from an item
 *            that cannot be described fails with AN_ERR_NOTFOUND; elsewhere a failure
 *            counts as an item of no special type (not passed over by ranges, not a
 *            cut, without characters), except that mapping an ordinal then leaves the
 *            position on the character. ANBuildAnnos walks from a range's first item
 *            to its end item (type 68) with `nextId`: a failure, or a next id not
 *            above the current one, passes that range over for good.
 *   class 1  a section found through CHGetItemId: only success is looked at; a
 *            failure maps the chunk without characters.
 *   class 16 a document range: field1 its first item, field2 its code; a failure
 *            passes the range over for good. */
AN_MODULE_API uint32_t CHGetItem(CHHandle ch, uint32_t idClass, uint32_t id, CHItemInfo *info,
                                 uint32_t *nextId);

/* Gives the id after `id` in *next. Class 0: the next item in document order; a
 * failure is the document's end (stepping gives AN_ERR_NOTFOUND). Class 2: the next
 * character of the same text item; a failure, or an id not above `id` or past the
 * item's last character, gives AN_ERR_NOTFOUND. */
AN_MODULE_API uint32_t CHNextItemId(CHHandle ch, uint32_t idClass, uint32_t id, uint32_t *next);

/* Gives the id of the `index`-th member (from 0) of `idClass`. Class 1: the section
 * CHGetSectionInfo found for a chunk (a failure: the chunk maps without characters).
 * Class 2: the character with document-wide ordinal `index` (a failure: ANMapPosition
 * gives AN_ERR_NOTFOUND). Class 16: document range `index` (a failure passes it over
 * for good). */
AN_MODULE_API uint32_t CHGetItemId(CHHandle ch, uint32_t idClass, uint32_t index, uint32_t *id);

/* Asked for class 16 only: how many document ranges there are. ANBuildAnnos examines
 * those it has not yet examined; on a failure it examines none, returns 0 and starts
 * from the same range next time. */
AN_MODULE_API uint32_t CHGetItemCount(CHHandle ch, uint32_t idClass, uint32_t *count);

/* Asked for class 2 only, with `id` a chunk's first character id (chunk << 16): the
 * number of characters before it, the ordinal of that chunk's first character, also
 * for a chunk without characters. A failure gives AN_ERR_NOTFOUND from mapping. */
AN_MODULE_API uint32_t CHGetItemCountById(CHHandle ch, uint32_t idClass, uint32_t id,
                                          uint32_t *count);

/* Gives the run holding item or character `id`. The result is not looked at: *run
 * starts at 0xFFFFFFFF and is handed to CHGetRunInfo as it is, which must then fail
 * for a run that does not exist. */
AN_MODULE_API uint32_t CHGetRunFromItemId(CHHandle ch, uint32_t id, uint32_t *run);

/* Describes `run`: with `mode` 2 field2 and field3 are its first and last character
 * ids (last below first: no characters; more than 65536 are not mapped), with `mode`
 * 0 its first and last item ids, the first naming the chunk mapped. A failure maps
 * the chunk without characters (mode 2) or gives AN_ERR_NOTFOUND (mode 0). */
AN_MODULE_API uint32_t CHGetRunInfo(CHHandle ch, uint32_t run, uint32_t mode, CHRunInfo *info);

/* Describes section number `section` (from 0); field3 is the id of its last item.
 * Mapping asks for sections in order until one's field3 reaches the chunk's first id;
 * a failure before that maps the chunk without characters. */
AN_MODULE_API uint32_t CHGetSectionInfo(CHHandle ch, uint32_t section, CHSectionInfo *info);

/* ---- Content access ----------------------------------------------------------------- */

/* Read types, and the flags that hide text. */
#define ANMOD_READ_TEXT 1u
#define ANMOD_READ_SPAN_START 2u
#define ANMOD_READ_SPAN_END 3u
#define ANMOD_READ_END 5u
#define ANMOD_READ_NOT_TAKEN 0x10000u /* type 1: text not taken */
/* Types 2 and 3: a span whose flags are exactly one of these words (named by their
 * bits) holds text that is not taken. */
#define ANMOD_SPAN_NOT_TAKEN_BIT16 0x10000u
#define ANMOD_SPAN_NOT_TAKEN_BIT20 0x100000u
#define ANMOD_SPAN_NOT_TAKEN_BITS20_17 0x120000u

/* The record of CAReadFirst and CAReadNext. */
typedef struct CAReadRecord {
    uint32_t size; /* 48 */
    uint32_t zero;
    uint32_t room;      /* in: bytes left in the buffer */
    uint32_t type;      /* out: 1 text, 2 span start, 3 span end, 5 end of content */
    uint32_t flags;     /* out: span and text-not-taken flags */
    uint32_t charCount; /* out, type 1 */
    uint32_t charSet;   /* out, type 1 */
    uint16_t itemIndex; /* out, type 1: low 16 bits of the item id */
    uint8_t unused[6];
    uint32_t written; /* out, type 1: bytes written into the buffer */
    void *buffer;     /* in: where the next piece's text goes */
} CAReadRecord;
AN_STATIC_ASSERT(sizeof(CAReadRecord) == 48, "CAReadRecord is 48 bytes");
AN_STATIC_ASSERT(offsetof(CAReadRecord, itemIndex) == 28, "CAReadRecord.itemIndex");
AN_STATIC_ASSERT(offsetof(CAReadRecord, written) == 36, "CAReadRecord.written");
AN_STATIC_ASSERT(offsetof(CAReadRecord, buffer) == 40, "CAReadRecord.buffer");

/* Opens a reader over the document from DAOpenDocument, once per annotation state;
 * CACloseContent closes it at ANDeInit. A failure closes that document and counts as
 * a failed DAOpenDocument. */
AN_MODULE_API uint32_t CAOpenContent(DAHandle doc, CAHandle *content);

/* Called once, right after CAOpenContent, with a record of size 48 and nothing else
 * (no buffer, room 0), to put the reader at the start. Neither the result nor the
 * record is looked at. */
AN_MODULE_API uint32_t CAReadFirst(CAHandle content, CAReadRecord *read);

/* Reports the next piece of content in *read. Before each call the library sets
 * size, room and buffer (null with room 0 when the chunker gave no character count
 * for the chunk); it reads type, and for type 1 charCount, charSet, itemIndex,
 * flags and written; for types 2 and 3 flags; other types are passed over. Every
 * character of a type-1 piece is taken to belong to item itemIndex of the chunk. The
 * module writes at most `room` bytes of text; text not taken (flag
 * ANMOD_READ_NOT_TAKEN, or inside a span whose flags are one of ANMOD_SPAN_NOT_TAKEN_*)
 * need not be written, and the library fills its room with zeros (two bytes a
 * character in ANMOD_CHARSET_WIDE, else one). The text itself is not looked at.
 * Reading stops at type 5 or at a failure: both end the chunk, and what was read
 * until then is the chunk's map. A reader that goes on well past what a chunk can
 * hold without reporting the end gives AN_ERR_NOTFOUND and no map; it is tried again
 * on the next mapping. */
AN_MODULE_API uint32_t CAReadNext(CAHandle content, CAReadRecord *read);

/* Puts the reader at the start of a chunk before its characters are read: `position`
 * is four u32, the chunk's first item id (chunk << 16), ANPOS_NOSUBITEM, 0, 0. The
 * result is not looked at; reading then goes on from wherever the reader is, up to
 * the end it reports, so the reader must stop at the end of the chunk it was put at. */
AN_MODULE_API uint32_t CASeek(CAHandle content, const uint32_t *position);

/* Closes the reader of CAOpenContent at ANDeInit, before DACloseDocument closes its
 * document. The result is not looked at. */
AN_MODULE_API uint32_t CACloseContent(CAHandle content);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Platform: process heap, global memory, library entry ---------------------------- */

/* The library allocates everything through HeapAlloc, HeapReAlloc and HeapFree on
 * GetProcessHeap(), and the character maps of position mapping through movable global
 * memory. On Windows these are KERNEL32's own (from <windows.h> above), which keep the
 * contracts below; elsewhere the host defines them with these Windows types. */
#if !defined(_WIN32)

#if defined(ANNO_BUILDING_WINAPI)
#define AN_WINAPI_API __attribute__((visibility("default")))
#else
#define AN_WINAPI_API
#endif

typedef void *HANDLE;
typedef void *HGLOBAL;
typedef void *HMODULE;
typedef void *LPVOID;
typedef uint32_t DWORD;
typedef unsigned UINT;
typedef int BOOL;
typedef size_t SIZE_T;

#define HEAP_ZERO_MEMORY 0x00000008u
#define GMEM_MOVEABLE 0x0002u

#ifdef __cplusplus
extern "C" {
#endif

/* Asked before every heap call; the handle is handed to the Heap* functions as it is,
 * neither checked nor kept. */
AN_WINAPI_API HANDLE GetProcessHeap(void);

/* `flags` 0 or HEAP_ZERO_MEMORY (zero the block). Null is an ordinary outcome: the
 * export that asked returns AN_ERR_NOMEM or goes on without what it asked for, as
 * anno.h states, and nothing it held before is lost. */
AN_WINAPI_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);

/* `flags` 0, always on a live block of the library's. On failure it must return null
 * and leave the block as it was: the library keeps using it. */
AN_WINAPI_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);

/* `flags` 0, never a null block; the result is not looked at. Besides the library's
 * own blocks it frees the userData blocks callers handed over with ANAddAnno
 * (ANClearUserData), so callers allocate those from the same heap. */
AN_WINAPI_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

/* `flags` GMEM_MOVEABLE: a chunk's character map and the text buffer its reading
 * fills. Null gives AN_ERR_NOMEM from ANMapPosition. */
AN_WINAPI_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

/* Null gives AN_ERR_BADARG from ANMapPosition; a map being made then is dropped and
 * made again on the next mapping. Every successful lock is undone by GlobalUnlock
 * before the export returns; blocks are held unlocked between calls. */
AN_WINAPI_API LPVOID GlobalLock(HGLOBAL mem);

/* Undoes one GlobalLock; the result is not looked at. */
AN_WINAPI_API BOOL GlobalUnlock(HGLOBAL mem);

/* Frees an unlocked block of GlobalAlloc: the text buffer of a chunk's reading once it
 * is done, a map that could not be made or is pushed out of the cache, and the cached
 * maps at ANDeInit. The result is not looked at. */
AN_WINAPI_API HGLOBAL GlobalFree(HGLOBAL mem);

/* Called once when the library is loaded: on Windows from DllMain on process attach,
 * elsewhere from a load-time constructor (so it must be resolvable then), with a
 * handle standing for the library. The result is not looked at. */
AN_WINAPI_API BOOL DisableThreadLibraryCalls(HMODULE module);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* !_WIN32 */

#endif /* ANNO_HOST_H */
