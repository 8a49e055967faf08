// Stepping through the annotation text hanging at anchors, and the merged walk of
// content and annotation text in position order.
#include "store/stepping.h"

#include "positions/order.h"
#include "positions/stepping.h"
#include "store/index.h"
#include "store/table.h"

namespace {

// The next annotation-text position after `p` through the index, with the result
// of the walk along the list. The text entries whose anchor sorts before p's offer
// nothing after p; those that share p's place in the order (its own anchor, and at
// (i, 0xFFFFFFFF) and (i, 0) the other one) can only continue p's own text; the
// first text entry past that place gives the next anchor.
uint32_t ANIndexedNextTextPos(const ANInstance *instance, ANEntryIndex *index, const ANPos &p,
                              ANPos *next) {
    const ANEntryTable *table = instance->entries;
    const uint16_t ahead = ANTextCursorAhead(table, index, p);
    if (ahead != AN_NONE) {
        *next = ANAnchorTextStart(ANSlot(table, ahead).record.start);
        return AN_OK;
    }
    if (p.kind != ANPOS_ANNOTEXT && index->textStamp != index->stamp) {
        // A content position continues no text: the first text past its anchor answers.
        // The cursor is stale, as after any change of the list, and is left so: making it
        // current would take two more searches (the text before, and the one after the
        // next), where fitting a range asks at one place only, and a walk makes it
        // current at its first position in annotation text.
        const uint16_t following = ANIndexTextAfter(instance, index, p);
        if (following == AN_NONE) return AN_ERR_NOTFOUND;
        *next = ANAnchorTextStart(ANSlot(table, following).record.start);
        return AN_OK;
    }
    uint16_t first = AN_NONE;
    uint16_t past = AN_NONE;
    ANIndexTextPlace(instance, index, p, &first, &past);
    if (first == AN_NONE) return AN_ERR_NOTFOUND;
    uint16_t following = first;
    if (ANSortsWithAnchor(ANSlot(table, first).record.start, p)) {
        uint32_t count = 0;
        for (uint16_t i = first; i != AN_NONE; i = ANSlot(table, i).next) {
            const ANEntry &entry = ANSlot(table, i);
            if (!ANSortsWithAnchor(entry.record.start, p)) break;
            if (!ANIsTextType(entry.type)) continue;
            if (p.kind != ANPOS_ANNOTEXT || !ANSameAnchor(entry.record.start, p)) continue;
            count += ANTextUnits(entry);
            if (count >= 1 && p.textIndex < count - 1) {
                *next = p;
                next->textIndex++;
                return AN_OK;
            }
        }
        following = past;
    }
    if (following == AN_NONE) return AN_ERR_NOTFOUND;
    *next = ANAnchorTextStart(ANSlot(table, following).record.start);
    return AN_OK;
}

}  // namespace

uint32_t ANNextTextPos(const ANInstance *instance, const ANPos &pos, ANPos *next) {
    const ANEntryTable *table = instance->entries;
    if (table == nullptr || table->hasText == 0 || table->first == AN_NONE) {
        return AN_ERR_NOTFOUND;
    }

    const ANPos p = pos;
    if (ANEntryIndex *index = ANReadyIndex(instance)) {
        const uint32_t rc = ANIndexedNextTextPos(instance, index, p, next);
        if (p.kind != ANPOS_ANNOTEXT) ANKeepTextAhead(index, p, rc == AN_OK, *next);
        return rc;
    }
    const bool inText = p.kind == ANPOS_ANNOTEXT;
    uint32_t count = 0;
    for (uint16_t i = table->first; i != AN_NONE; i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        if (!ANIsTextType(entry.type)) continue;
        const ANPos &s = entry.record.start;
        if (inText && ANSameAnchor(s, p)) {
            count += ANTextUnits(entry);
            if (count >= 1 && p.textIndex < count - 1) {
                *next = p;
                next->textIndex++;
                return AN_OK;
            }
            continue;
        }
        // The next anchor is the first whose text begins after P in the one order;
        // comparing subItemId as a plain number would offer text at (i, 0xFFFFFFFF)
        // again from every character of i, behind the walk.
        const ANPos textStart = ANAnchorTextStart(s);
        if (ANPosBefore(p, textStart)) {
            *next = textStart;
            return AN_OK;
        }
    }
    return AN_ERR_NOTFOUND;
}

uint32_t ANNextMergedPos(const ANInstance *instance, const ANPos &pos, ANPos *next) {
    const ANPos p = pos;
    ANPos text{};
    bool haveText = false;
    if (instance != nullptr && !ANTextAheadKnown(instance, p, &text, &haveText)) {
        haveText = ANNextTextPos(instance, p, &text) == AN_OK && ANPosBefore(p, text);
    }
    if (haveText && p.kind == ANPOS_ANNOTEXT && ANSameAnchor(text, p)) {
        *next = text;
        return AN_OK;
    }
    ANPos content{};
    // Without a state only the step out of annotation text, which needs no chunker, is known.
    if (instance == nullptr && p.kind != ANPOS_ANNOTEXT) return AN_ERR_NOTFOUND;
    const CHHandle chunker = instance == nullptr ? nullptr : instance->chunker;
    ANChunkMemo *memo = instance == nullptr ? nullptr : instance->chunkMemo;
    if (ANNextContentPos(chunker, memo, p, &content) != AN_OK) return AN_ERR_NOTFOUND;
    const ANPos chosen = haveText && ANPosBefore(text, content) ? text : content;
    // Whatever the chunker says, a walk never turns back or stands still.
    if (!ANPosBefore(p, chosen)) return AN_ERR_NOTFOUND;
    *next = chosen;
    return AN_OK;
}
