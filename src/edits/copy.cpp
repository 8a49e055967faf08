// Copying every annotation and per-document style of one document into another.
//
// Where both documents have annotation text at an anchor (a shared anchor), the
// destination's text stays first and the copied text follows it: the destination's
// last text entry there, which stood at the anchor's content position, moves to the
// kind-5 position just after its text, and every kind-5 position of a copied record
// at the anchor is renumbered past the destination's units there. Copied text at such
// an anchor gets entries of its own. Elsewhere a copy keeps its positions as they are.
#include "edits/edits.h"
#include "hosts/heap.h"
#include "positions/order.h"
#include "store/index.h"
#include "store/store.h"
#include "store/table.h"
#include "styles/styles.h"

namespace {

struct ANSharedAnchor {
    ANPos anchor;    // itemId and subItemId name the anchor
    uint32_t units;  // the destination's units of text there before the copy
    uint16_t last;   // the destination's last text entry there
};

// The destination's units of text at the plain anchor of `at`, and its last text entry
// there; false when it has no text entry there. The units are read from the entries'
// kind-5 positions (each names the index just past its own text) plus the text at the
// anchor's content position: a copy that ran out of memory midway leaves some text out
// and the positions after it as they were, and the copies must still number past them.
bool ANTextAt(const ANInstance *dest, const ANPos &at, ANSharedAnchor *shared) {
    const ANEntryTable *table = dest->entries;
    uint16_t last = AN_NONE;
    uint64_t total = 0;
    // The anchor's entries lie together in the list, those of its sibling anchor among them.
    for (uint16_t i = ANFirstAtAnchor(dest, at);
         i != AN_NONE && !ANStartPastAnchor(ANSlot(table, i).record.start, at);
         i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        if (!ANIsTextType(entry.type) || !ANSameAnchor(entry.record.start, at)) continue;
        last = i;
        const ANPos &start = entry.record.start;
        if (start.kind == ANPOS_ANNOTEXT) {
            total = start.textIndex > total ? start.textIndex : total;
        } else {
            total += ANTextUnits(entry);
        }
    }
    *shared = ANSharedAnchor{at, total > UINT32_MAX ? UINT32_MAX : uint32_t(total), last};
    return last != AN_NONE;
}

uint32_t ANCountTexts(const ANEntryTable *table) {
    uint32_t texts = 0;
    for (uint16_t i = table->first; i != AN_NONE; i = ANSlot(table, i).next) {
        texts += ANIsTextType(ANSlot(table, i).type) ? 1 : 0;
    }
    return texts;
}

// The anchors with text in both tables, with the destination's units there, in the
// source's list order (an anchor's text entries are met together, those of its
// sibling (i, 0xFFFFFFFF) or (i, 0) interleaved with them); `texts` is the source's
// count of text entries. 13 when out of memory.
uint32_t ANFindSharedAnchors(const ANEntryTable *source, uint32_t texts, const ANInstance *dest,
                             ANSharedAnchor **shared, uint32_t *count) {
    *shared = nullptr;
    *count = 0;
    if (texts == 0 || dest->entries == nullptr) return AN_OK;
    *shared = ANHeapNew<ANSharedAnchor>(texts);
    if (*shared == nullptr) return AN_ERR_NOMEM;
    ANPos seen[2] = {};  // the last two anchors met
    uint32_t met = 0;
    for (uint16_t i = source->first; i != AN_NONE; i = ANSlot(source, i).next) {
        const ANEntry &entry = ANSlot(source, i);
        const ANPos &at = entry.record.start;
        if (!ANIsTextType(entry.type)) continue;
        if ((met > 0 && ANSameAnchor(at, seen[0])) || (met > 1 && ANSameAnchor(at, seen[1]))) {
            continue;
        }
        seen[1] = seen[0];
        seen[0] = at;
        ++met;
        if (ANTextAt(dest, at, &(*shared)[*count])) ++*count;
    }
    return AN_OK;
}

const ANSharedAnchor *ANSharedAt(const ANSharedAnchor *shared, uint32_t count, const ANPos &at) {
    for (uint32_t k = 0; k < count; ++k) {
        if (ANSameAnchor(shared[k].anchor, at)) return &shared[k];
    }
    return nullptr;
}

// The destination's last text entry at a shared anchor leaves the anchor's content
// position for the kind-5 position after its text, where ordered insertion would put
// it: behind the entries that start before that, and the text entries that start there.
void ANMoveLastText(ANInstance *instance, const ANSharedAnchor &shared) {
    const ANEntryTable *table = instance->entries;
    const uint16_t last = shared.last;
    if (ANSlot(table, last).record.start.kind == ANPOS_ANNOTEXT) return;
    const ANPos start{shared.anchor.itemId, shared.anchor.subItemId, ANPOS_ANNOTEXT, shared.units};
    uint16_t after = ANSlot(table, last).prev;
    ANListRemove(instance, last);
    ANEntry &entry = ANEntryToChange(instance, last);
    entry.record.start = start;
    entry.record.end = ANStepAfter(start);
    while (after != AN_NONE) {
        const ANEntry &other = ANSlot(table, after);
        const int16_t order = ANComparePos(other.record.start, start);
        if (order < 0 || (order == 0 && ANIsTextType(other.type))) break;
        after = other.prev;
    }
    ANListInsertAfter(instance, last, after);
}

// A kind-5 position at a shared anchor, past the destination's units there (text
// indices stop at the greatest).
void ANRenumber(const ANSharedAnchor *shared, uint32_t count, ANPos *pos) {
    if (pos->kind != ANPOS_ANNOTEXT) return;
    const ANSharedAnchor *at = ANSharedAt(shared, count, *pos);
    if (at == nullptr) return;
    const uint64_t index = uint64_t{pos->textIndex} + at->units;
    pos->textIndex = index > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(index);
}

// Text of the source that could not be inserted: the positions that followed it at
// its anchor close up over its units.
struct ANLostText {
    ANPos anchor;  // itemId and subItemId name the anchor
    uint32_t end;  // the text index just past the lost units, as renumbered
    uint32_t units;
};

void ANCloseUp(const ANLostText *lost, uint32_t count, ANPos *pos) {
    if (pos->kind != ANPOS_ANNOTEXT) return;
    uint32_t shift = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (!ANSameAnchor(lost[k].anchor, *pos)) continue;
        const uint32_t begin = lost[k].end - lost[k].units;
        if (pos->textIndex >= lost[k].end) {
            shift += lost[k].units;
        } else if (pos->textIndex > begin) {
            shift += pos->textIndex - begin;  // inside the lost text: at its place
        }
    }
    pos->textIndex -= shift;
}

}  // namespace

uint32_t ANCopyInto(ANInstance *target, const ANInstance *source) {
    // Shared anchors are counted before anything moves. Without the memory for that,
    // nothing is copied.
    const ANEntryTable *table = source->entries;
    ANSharedAnchor *shared = nullptr;
    uint32_t count = 0;
    const uint32_t texts = ANCountTexts(table);
    ANLostText *lost = texts == 0 ? nullptr : ANHeapNew<ANLostText>(texts);
    uint32_t lostCount = 0;
    if (texts != 0 && lost == nullptr) return AN_ERR_NOMEM;
    const uint32_t rc = ANFindSharedAnchors(table, texts, target, &shared, &count);
    if (rc != AN_OK) {
        ANHeapFree(lost);
        return rc;
    }
    for (uint32_t k = 0; k < count; ++k) ANMoveLastText(target, shared[k]);

    for (uint16_t i = table->first; i != AN_NONE; i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        // Insertion writes to the record it is given (a text's buffer is taken over
        // for the duration, its capacity recomputed); a copy keeps the source as it is.
        // The copy carries no ownership of userData: the source's caller gave the
        // block to the source, so the destination never frees it.
        ANAnnoRecord record = entry.record;
        ANRenumber(shared, count, &record.start);
        ANRenumber(shared, count, &record.end);
        ANCloseUp(lost, lostCount, &record.start);
        ANCloseUp(lost, lostCount, &record.end);
        // Renumbered apart, two sibling anchors' indices ((i, 0xFFFFFFFF) and (i, 0) sort
        // as one) can put an end before its start: the extent then closes at the start.
        if (ANPosBefore(record.end, record.start)) {
            const bool extent = entry.type == AN_TYPE_HILITE || entry.type == AN_TYPE_RANGE;
            record.end = extent ? record.start : ANStepAfter(record.start);
        }
        const bool apart =
            ANIsTextType(entry.type) && ANSharedAt(shared, count, entry.record.start) != nullptr;
        const uint32_t mode = apart ? ANINSERT_COPY_APART : ANINSERT_COPY;
        if (ANInsertEntry(target, entry.type, &record, mode, 0) != AN_OK &&
            ANIsTextType(entry.type) && record.start.kind == ANPOS_ANNOTEXT) {
            const uint32_t units = ANTextUnits(entry);
            if (lost != nullptr && record.start.textIndex >= units) {
                lost[lostCount++] = ANLostText{record.start, record.start.textIndex, units};
            }
        }
    }
    ANHeapFree(lost);
    ANHeapFree(shared);
    // A destination without a style table receives none.
    if (source->styles != nullptr) ANCopyStyleTable(target->styles, source->styles);
    return AN_OK;
}
