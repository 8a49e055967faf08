/* A host of its own: it defines every module and platform function the library
 * imports, as anno/host.h declares them, links nothing but the library, and binds one
 * document. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "anno/anno.h"
#include "anno/host.h"

/* Most functions here are stubs that never look at their arguments. */
#pragma GCC diagnostic ignored "-Wunused-parameter"

struct DADocument {
    int unused;
};
/* One static record stands for every retrieved document: slot 151 is the one DAGetAnno reads and
   main checks, and locked rises on each lock and falls on each unlock, so it is 0 only when the
   library balanced them. */
struct DARetrieved {
    void *slots[152];
    int locked;
};
struct CHChunker {
    int unused;
};

static struct DADocument doc;
static struct DARetrieved retrieved;
static struct CHChunker chunker;
static int heapBlocks;
static int entryCalls;

/* Hands back whatever pointer is in slot 151, so the result is NULL until the library has stored
   its instance there through the slots DALockModuleData exposed. */
uint32_t DAGetAnno(DAHandle d, void **instance) {
    *instance = retrieved.slots[151];
    return 0;
}
/* Every handle retrieves the same static record, so this host can bind only the one document. */
uint32_t DARetrieveDocHandle(DAHandle d, DARetrievedDoc *r) {
    *r = &retrieved;
    return 0;
}
/* Gives the library the slot array itself to read and write; main requires each call here to be
   matched by DAUnlockModuleData. */
uint32_t DALockModuleData(DARetrievedDoc r, void ***slots) {
    r->locked++;
    *slots = r->slots;
    return 0;
}
uint32_t DAUnlockModuleData(DARetrievedDoc r) {
    r->locked--;
    return 0;
}
uint32_t DADestroyModuleData(DARetrievedDoc r) { return 0; }
uint32_t DAGetHChunker(DAHandle d, CHHandle *ch) {
    *ch = &chunker;
    return 0;
}
/* Every option reads as 0. */
uint32_t DAGetOption(DARetrievedDoc r, uint32_t o, uint32_t f, uint32_t *v) {
    *v = 0;
    return 0;
}
/* These return 1 and never write their output pointers, so anything the library passes them keeps
   its prior contents. */
uint32_t DAOpenDocument(DAHandle *n, uint32_t k, void *s, uint32_t f) { return 1; }
uint32_t DASetOption(DAHandle d, uint32_t o, const void *v, uint32_t s) { return 1; }
uint32_t DACloseDocument(DAHandle d) { return 0; }
uint32_t UTGetOSCharSet(void) { return 1252; }
uint32_t CHGetItem(CHHandle c, uint32_t k, uint32_t i, CHItemInfo *info, uint32_t *n) { return 1; }
uint32_t CHNextItemId(CHHandle c, uint32_t k, uint32_t i, uint32_t *n) { return 1; }
uint32_t CHGetItemId(CHHandle c, uint32_t k, uint32_t i, uint32_t *n) { return 1; }
uint32_t CHGetItemCount(CHHandle c, uint32_t k, uint32_t *n) { return 1; }
uint32_t CHGetItemCountById(CHHandle c, uint32_t k, uint32_t i, uint32_t *n) { return 1; }
uint32_t CHGetRunFromItemId(CHHandle c, uint32_t i, uint32_t *r) { return 1; }
uint32_t CHGetRunInfo(CHHandle c, uint32_t r, uint32_t m, CHRunInfo *info) { return 1; }
uint32_t CHGetSectionInfo(CHHandle c, uint32_t s, CHSectionInfo *info) { return 1; }
uint32_t CAOpenContent(DAHandle d, CAHandle *c) { return 1; }
uint32_t CAReadFirst(CAHandle c, CAReadRecord *r) { return 1; }
uint32_t CAReadNext(CAHandle c, CAReadRecord *r) { return 1; }
uint32_t CASeek(CAHandle c, const uint32_t *p) { return 1; }
uint32_t CACloseContent(CAHandle c) { return 0; }

static int heapTag;
HANDLE GetProcessHeap(void) { return &heapTag; }
/* Only a successful allocation is counted, and HEAP_ZERO_MEMORY picks calloc so the block starts
   zeroed. */
LPVOID HeapAlloc(HANDLE h, DWORD flags, SIZE_T bytes) {
    void *p = (flags & HEAP_ZERO_MEMORY) != 0 ? calloc(1, bytes) : malloc(bytes);
    if (p != NULL) heapBlocks++;
    return p;
}
/* Reallocation replaces a block one for one, so heapBlocks stays as it is. */
LPVOID HeapReAlloc(HANDLE h, DWORD flags, LPVOID block, SIZE_T bytes) {
    return realloc(block, bytes);
}
/* Counts down only for a non-null block, mirroring HeapAlloc, so heapBlocks is the number of
   blocks still live and main expects 0 after ANDeInit. */
BOOL HeapFree(HANDLE h, DWORD flags, LPVOID block) {
    if (block != NULL) heapBlocks--;
    free(block);
    return 1;
}
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return malloc(bytes); }
/* A global handle here is the block itself, so locking returns it unchanged; global blocks are not
   counted. */
LPVOID GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL mem) { return 1; }
HGLOBAL GlobalFree(HGLOBAL mem) {
    free(mem);
    return NULL;
}
/* Counts how often the library's entry routine asked for this; main expects exactly one call by
   the time it starts. */
BOOL DisableThreadLibraryCalls(HMODULE module) {
    entryCalls++;
    return 1;
}

int main(void) {
    uint32_t rc;
    if (entryCalls != 1) {
        fprintf(stderr, "library entry ran %d times\n", entryCalls);
        return 1;
    }
    rc = ANInit(&doc, NULL, NULL, NULL);
    /* After binding, slot 151 must hold the library's instance and every lock must have been
       released. */
    if (rc != 0 || retrieved.slots[151] == NULL || retrieved.locked != 0) {
        fprintf(stderr, "ANInit %u\n", rc);
        return 1;
    }
    rc = ANDeInit(&doc);
    /* Unbinding must clear slot 151 and free every counted heap block. */
    if (rc != 0 || retrieved.slots[151] != NULL || heapBlocks != 0) {
        fprintf(stderr, "ANDeInit %u, %d blocks\n", rc, heapBlocks);
        return 1;
    }
    printf("bound and released with a host of its own\n");
    return 0;
}
