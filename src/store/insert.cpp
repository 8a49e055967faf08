// Ordered insertion: every entry reaches a document's table through ANInsertEntry.
//
// Annotation text. The type-5 and type-6 entries at one anchor hold, in list order,
// the annotation text of that anchor. A text entry stands in the list right after
// its last unit: its start is the kind-5 position just after its own units, or, for
// the last text entry at the anchor, the anchor's content position. Insertion keeps
// this so: new text is stored into the neighbouring text entry where it touches one,
// a placeholder inside a text splits it, and (when adding) the text positions of the
// annotations behind the new units move up by its width.
#include <cstring>
#include <initializer_list>

#include "hosts/check.h"
#include "hosts/heap.h"
#include "store/index.h"
#include "store/store.h"

namespace {

uint16_t *ANNewTextBuffer(uint32_t capacity) {
    return static_cast<uint16_t *>(ANHeapAlloc(sizeof(uint16_t) * capacity));
}

void ANCopyUnits(uint16_t *to, const uint16_t *from, uint32_t units) {
    if (units != 0) std::memcpy(to, from, sizeof(uint16_t) * units);
}

// Gives `record` its own copy of its `text`; the text pointer is cleared. 13 when
// out of memory (the record is then unchanged).
uint32_t ANOwnTextCopy(ANAnnoRecord *record) {
    uint32_t capacity = 0;
    if (!ANTextCapacityFor(record->textLength, 0, &capacity)) return AN_ERR_NOMEM;
    uint16_t *buffer = ANNewTextBuffer(capacity);
    if (buffer == nullptr) return AN_ERR_NOMEM;
    ANCopyUnits(buffer, record->text, record->textLength);
    record->textBuffer = buffer;
    record->textCapacity = capacity;
    record->text = nullptr;
    return AN_OK;
}

// Makes room for `units` in an existing entry's text. 13 when out of memory, the
// entry's buffer and text unchanged.
uint32_t ANReserveText(ANAnnoRecord &record, uint64_t units) {
    if (units < record.textCapacity) return AN_OK;
    uint32_t capacity = 0;
    if (!ANTextCapacityFor(units, record.textCapacity, &capacity)) return AN_ERR_NOMEM;
    void *grown = ANHeapReAlloc(record.textBuffer, sizeof(uint16_t) * capacity);
    if (grown == nullptr) return AN_ERR_NOMEM;
    record.textBuffer = static_cast<uint16_t *>(grown);
    record.textCapacity = capacity;
    return AN_OK;
}

// Takes a free slot for a new entry, links it in after `prev` and grows the table
// when only one free slot is left. 13 when that growth fails; the entry stays.
uint32_t ANLinkNewEntry(ANInstance *instance, uint16_t prev, uint16_t type,
                        const ANAnnoRecord &record, uint16_t flags, uint16_t *linked) {
    ANEntryTable *table = instance->entries;
    const uint16_t slot = ANTakeSlot(table);
    // ANGrowBeforeInsert leaves two slots free.
    AN_ASSERT(slot != AN_NONE);
    if (slot == AN_NONE) return AN_ERR_NOMEM;
    ANEntry &entry = ANSlot(table, slot);
    entry.type = type;
    entry.flags = flags;
    entry.record = record;
    ANListInsertAfter(instance, slot, prev);
    table->count++;
    if (linked != nullptr) *linked = slot;
    if (table->count + 1 == table->capacity) return ANGrowTable(&instance->entries);
    return AN_OK;
}

// Links the entry an insertion is for. Once it is in, a growth that fails (out of
// memory, or the table at its limit, which sets `full`) leaves the last free slot,
// and the next insertion grows first or is refused; 13 here would tell a caller
// that an annotation it handed a block with was not taken.
uint32_t ANLinkEntryFor(ANInstance *instance, uint16_t prev, uint16_t type,
                        const ANAnnoRecord &record, uint16_t flags) {
    const uint16_t before = instance->entries->count;
    const uint32_t rc = ANLinkNewEntry(instance, prev, type, record, flags, nullptr);
    return instance->entries->count != before ? AN_OK : rc;
}

// The first entry of a document: makes the table around it.
uint32_t ANInsertFirst(ANInstance *instance, uint16_t type, ANAnnoRecord *record, uint16_t flags) {
    uint16_t *ownText = nullptr;
    if (type == AN_TYPE_TEXT) {
        const uint32_t rc = ANOwnTextCopy(record);
        if (rc != AN_OK) return rc;
        ownText = record->textBuffer;
    }
    ANEntryTable *table = ANMakeTable();
    if (table == nullptr) {
        ANHeapFree(ownText);
        if (ownText != nullptr) record->textBuffer = nullptr;
        return AN_ERR_NOMEM;
    }
    table->hasText = ANIsTextType(type) ? 1 : 0;
    instance->entries = table;
    ANFreeIndex(instance);
    return ANLinkNewEntry(instance, AN_NONE, type, *record, flags, nullptr);
}

// A table that kept only one free slot after a failed growth grows before that
// slot is taken, so a slot is always left after an insertion.
uint32_t ANGrowBeforeInsert(ANInstance *instance) {
    const ANEntryTable *table = instance->entries;
    if (table->count + 1 < table->capacity) return AN_OK;
    return ANGrowTable(&instance->entries);
}

// A range touching or overlapping the type-3 entry just before or after its
// place extends that entry instead of being stored. True when merged.
bool ANMergeRange(ANInstance *instance, uint16_t prev, uint16_t next, const ANAnnoRecord &record) {
    ANEntryTable *table = instance->entries;
    bool merged = false;
    auto within = [&record](const ANPos &pos) {
        return ANPosAtOrBefore(record.start, pos) && ANPosAtOrBefore(pos, record.end);
    };
    for (const uint16_t neighbour : {prev, next}) {
        if (neighbour == AN_NONE || ANSlot(table, neighbour).type != AN_TYPE_RANGE) continue;
        const ANAnnoRecord &n = ANSlot(table, neighbour).record;
        const bool start = within(n.start);
        const bool end = within(n.end);
        if (!start && !end) continue;
        ANAnnoRecord &changed = ANEntryToChange(instance, neighbour).record;
        if (start) changed.start = record.start;
        if (end) changed.end = record.end;
        merged = true;
    }
    return merged;
}

// The annotation text around the place of new text at its anchor.
struct ANTextAround {
    uint64_t before = 0;             // units of the text entries before the place
    uint64_t after = 0;              // units of the text entries after the place
    uint16_t mergeTarget = AN_NONE;  // the nearest text entry before, when it has type 5
    uint16_t following = AN_NONE;    // the type-5 entry next after, unless a placeholder is first
};

ANTextAround ANLookAround(const ANEntryTable *table, uint16_t prev, uint16_t next,
                          const ANPos &start) {
    ANTextAround around;
    bool metText = false;
    for (uint16_t i = prev; i != AN_NONE; i = ANSlot(table, i).prev) {
        const ANEntry &entry = ANSlot(table, i);
        if (!ANSortsWithAnchor(entry.record.start, start)) break;
        if (!ANSameAnchor(entry.record.start, start) || !ANIsTextType(entry.type)) continue;
        around.before += ANTextUnits(entry);
        if (!metText && entry.type == AN_TYPE_TEXT) around.mergeTarget = i;
        metText = true;
    }
    bool metFollowing = false;
    for (uint16_t i = next; i != AN_NONE; i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        if (!ANSortsWithAnchor(entry.record.start, start)) break;
        if (!ANSameAnchor(entry.record.start, start) || !ANIsTextType(entry.type)) continue;
        around.after += ANTextUnits(entry);
        if (!metFollowing && entry.type == AN_TYPE_TEXT) around.following = i;
        metFollowing = true;
    }
    // New text placed by a content position comes after all text at its anchor.
    if (start.kind != ANPOS_ANNOTEXT) around.following = AN_NONE;
    return around;
}

// Whether new text of an added annotation at kind-5 index k lies inside the text
// at its anchor, so that every offset derived from k stays inside a buffer: k is
// the end of the text before the place, or an offset within the type-5 entry that
// follows it. An anchor without annotation text has no kind-5 positions.
bool ANTextIndexInside(const ANEntryTable *table, const ANTextAround &around, uint32_t k) {
    if (around.before + around.after == 0) return false;
    if (k == around.before) return true;
    if (k < around.before || around.following == AN_NONE) return false;
    return k - around.before <= ANSlot(table, around.following).record.textLength;
}

// The first entry that shifting text positions at `anchor` can change: the entries
// before it neither start at the anchor nor end there or later.
uint16_t ANFirstShiftCandidate(const ANInstance *instance, const ANPos &anchor) {
    return ANNextReaching(instance, AN_NONE, ANAnchorTextStart(anchor), ANReach::All, false);
}

// The last entry that sorts before every position at `anchor`, or AN_NONE.
uint16_t ANLastBeforeAnchor(const ANInstance *instance, const ANPos &anchor) {
    return ANLastStartingBefore(instance, ANAnchorTextStart(anchor), false);
}

// A text index moved up by `width`. Indices past every unit an anchor's text can
// hold come only from callers; they stop at the greatest index rather than wrap round
// below the indices they sorted after, which would put an entry's start after its end.
uint32_t ANShiftedIndex(uint32_t index, uint32_t width) {
    return index > UINT32_MAX - width ? UINT32_MAX : index + width;
}

// Moves the text positions of the entries around new text of `width` units
// that goes in at record.start (b = units already before it at the anchor), and
// the record's own text positions.
void ANShiftTextPositions(ANInstance *instance, uint16_t type, ANAnnoRecord *record, uint32_t b,
                          uint32_t width) {
    ANEntryTable *table = instance->entries;
    const ANPos anchor = record->start;
    const bool inText = anchor.kind == ANPOS_ANNOTEXT;
    const uint32_t k = anchor.textIndex;
    const uint16_t from = ANFirstShiftCandidate(instance, anchor);
    for (uint16_t i = from; i != AN_NONE; i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        if (ANStartPastAnchor(entry.record.start, anchor)) break;
        ANPos start = entry.record.start;
        ANPos end = entry.record.end;
        if (inText) {
            if (start.kind == ANPOS_ANNOTEXT && ANSameAnchor(start, anchor) &&
                start.textIndex >= k) {
                // A type-5 entry whose text ends at k takes new text there; a
                // placeholder goes in behind it and leaves it where it is.
                const bool keepsItsText = type == AN_TYPE_PLACEHOLDER &&
                                          entry.type == AN_TYPE_TEXT && start.textIndex == k;
                const bool moves =
                    ANHasExtent(entry.type) || entry.type == AN_TYPE_TEXT || start.textIndex > k;
                if (moves && !keepsItsText)
                    start.textIndex = ANShiftedIndex(start.textIndex, width);
                if (!ANHasExtent(entry.type)) end = ANStepAfter(start);
            }
            if (ANHasExtent(entry.type) && end.kind == ANPOS_ANNOTEXT &&
                ANSameAnchor(end, anchor) && end.textIndex > k) {
                end.textIndex = ANShiftedIndex(end.textIndex, width);
            }
            // An empty range at k (or one ending at k under the other spelling of the
            // anchor) would now end before its start: it stays empty where its start went.
            if (ANHasExtent(entry.type) && ANPosBefore(end, start)) end = start;
        } else {
            if (ANHasExtent(entry.type) && ANPosEqual(end, anchor)) {
                // A range that ended at the anchor now ends where the new text begins,
                // unless that would put its end before its start: an empty range at the
                // anchor, or one from an item to its first character, whose text sorts
                // before the item itself. Those keep their end and cover no new text.
                ANPos moved = end;
                moved.kind = ANPOS_ANNOTEXT;
                moved.textIndex = b;
                if (ANPosAtOrBefore(start, moved)) end = moved;
            }
            const bool bothText = entry.type == AN_TYPE_TEXT && type == AN_TYPE_TEXT;
            if (!ANHasExtent(entry.type) && !bothText && ANPosEqual(start, anchor)) {
                // A point at the anchor, or the former last text entry before a new
                // placeholder, moves into the annotation text.
                start.kind = ANPOS_ANNOTEXT;
                start.textIndex = b;
                end = ANStepAfter(start);
            }
        }
        if (std::memcmp(&entry.record.start, &start, sizeof(ANPos)) != 0 ||
            std::memcmp(&entry.record.end, &end, sizeof(ANPos)) != 0) {
            ANAnnoRecord &changed = ANEntryToChange(instance, i).record;
            changed.start = start;
            changed.end = end;
        }
    }
    if (record->start.kind == ANPOS_ANNOTEXT) {
        record->start.textIndex = ANShiftedIndex(record->start.textIndex, width);
    }
    if (record->end.kind == ANPOS_ANNOTEXT) {
        record->end.textIndex = ANShiftedIndex(record->end.textIndex, width);
    }
}

// A placeholder that goes inside the text of the following entry X splits
// it; the units before it move to a new type-5 entry S linked in at the place,
// which becomes the placeholder's `prev`. S stands for the same annotation as X:
// it takes X's tag, userData, value and flags, so clearing by tag treats both
// halves alike, and a userData block they then share is freed once, by S, which
// comes first (ANClearUserData clears the same value in the entries after it).
uint32_t ANSplitText(ANInstance *instance, uint16_t *prev, uint16_t following, uint32_t b,
                     const ANAnnoRecord &record, uint16_t *buffer, uint32_t capacity) {
    const uint32_t k = record.start.textIndex - 1;
    const uint32_t m = k - b;
    ANEntry &x = ANSlot(instance->entries, following);

    ANAnnoRecord split = x.record;
    split.start = record.start;
    split.start.textIndex = k;
    split.end = ANStepAfter(split.start);
    split.text = nullptr;
    split.textBuffer = buffer;
    split.textLength = m;
    split.textCapacity = capacity;
    ANCopyUnits(buffer, x.record.textBuffer, m);
    const uint32_t rest = x.record.textLength - m;
    if (rest != 0) {
        std::memmove(x.record.textBuffer, x.record.textBuffer + m, sizeof(uint16_t) * rest);
    }
    x.record.textLength = rest;
    return ANLinkNewEntry(instance, *prev, AN_TYPE_TEXT, split, x.flags, prev);
}

// Stores new text into the merge target, into the following text entry,
// or into the record's own buffer for a new entry (*stored false).
uint32_t ANStoreText(ANEntryTable *table, ANAnnoRecord *record, const ANTextAround &around,
                     bool *stored) {
    const uint32_t width = record->textLength;
    const bool inText = record->start.kind == ANPOS_ANNOTEXT;
    // Where the new units begin in the anchor's text (start stands just after them).
    const uint64_t begin = static_cast<uint64_t>(record->start.textIndex) - width;
    // The units were copied into the record's own buffer beforehand; text that goes
    // into another entry is copied from there and the buffer given back.
    const uint16_t *units = record->textBuffer;
    auto giveBack = [record] {
        ANHeapFree(record->textBuffer);
        record->textBuffer = nullptr;
        record->textCapacity = 0;
    };
    *stored = true;
    if (around.mergeTarget != AN_NONE && (!inText || begin == around.before)) {
        ANAnnoRecord &target = ANSlot(table, around.mergeTarget).record;
        ANCopyUnits(target.textBuffer + target.textLength, units, width);  // room reserved
        target.textLength += width;
        giveBack();
        return AN_OK;
    }
    if (around.following != AN_NONE) {
        ANAnnoRecord &target = ANSlot(table, around.following).record;
        if (record->start.textIndex < width || begin < around.before ||
            begin - around.before > target.textLength) {
            giveBack();
            return AN_ERR_BADARG;
        }
        const auto offset = static_cast<uint32_t>(begin - around.before);
        const uint32_t moved = target.textLength - offset;
        if (moved != 0 && width != 0) {
            std::memmove(target.textBuffer + offset + width, target.textBuffer + offset,
                         sizeof(uint16_t) * moved);
        }
        ANCopyUnits(target.textBuffer + offset, units, width);  // room reserved
        target.textLength += width;
        giveBack();
        return AN_OK;
    }
    *stored = false;
    return AN_OK;
}

// The start index a placeholder's record has once shifting has moved it past itself.
uint32_t ANSplitIndex(const ANAnnoRecord &record) {
    const uint32_t k = record.start.textIndex;
    return record.start.kind == ANPOS_ANNOTEXT ? ANShiftedIndex(k, 1) : k;
}

// Makes, before any position moves, every allocation that storing the text or the
// placeholder of `record` can need, so that running out of memory changes nothing:
// room in the entries the text may go into, the record's own copy of its text, or
// for a placeholder that splits a text, a free slot more and the split's buffer.
uint32_t ANPrepareText(ANInstance *instance, uint16_t type, ANAnnoRecord *record,
                       const ANTextAround &around, bool splits, uint16_t **splitBuffer,
                       uint32_t *splitCapacity) {
    if (type == AN_TYPE_TEXT) {
        for (const uint16_t target : {around.mergeTarget, around.following}) {
            if (target == AN_NONE) continue;
            ANAnnoRecord &r = ANSlot(instance->entries, target).record;
            const uint32_t rc = ANReserveText(r, uint64_t{r.textLength} + record->textLength);
            if (rc != AN_OK) return rc;
        }
        return ANOwnTextCopy(record);
    }
    if (!splits) return AN_OK;
    const ANEntryTable *table = instance->entries;
    if (table->count + 2u >= table->capacity) {
        if (table->capacity + ANTABLE_GROWTH > ANTABLE_MAX_CAPACITY) return AN_ERR_NOMEM;
        if (ANGrowTable(&instance->entries) != AN_OK) return AN_ERR_NOMEM;
    }
    const ANEntry &x = ANSlot(instance->entries, around.following);
    const uint32_t m = ANSplitIndex(*record) - 1 - uint32_t(around.before);
    if (m > x.record.textLength) return AN_ERR_BADARG;  // kept out by ANTextIndexInside
    if (!ANTextCapacityFor(m, 0, splitCapacity)) return AN_ERR_NOMEM;
    *splitBuffer = ANNewTextBuffer(*splitCapacity);
    return *splitBuffer == nullptr ? AN_ERR_NOMEM : AN_OK;
}

// Inserting into a document that has a table: the place, then by type.
uint32_t ANInsertIntoTable(ANInstance *instance, uint16_t type, ANAnnoRecord *record, uint32_t mode,
                           uint16_t flags) {
    if (instance->entries->full != 0) return AN_ERR_NOMEM;
    if (ANGrowBeforeInsert(instance) != AN_OK) return AN_ERR_NOMEM;
    ANEntryTable *table = instance->entries;

    // After the last entry that starts at or before the record.
    uint16_t prev = ANLastStartingBefore(instance, record->start, true);
    uint16_t next = prev == AN_NONE ? table->first : ANSlot(table, prev).next;

    // A record that merges into an entry leaves its block (if the caller handed one
    // over) without a holder; the document keeps it for ANClearUserData.
    const uint64_t block = (flags & ANENTRY_OWNS_USERDATA) != 0 ? record->userData : 0;
    if (type == AN_TYPE_RANGE && ANMergeRange(instance, prev, next, *record)) {
        ANKeepOrphanBlock(instance, block);
        return AN_OK;
    }
    if (!ANIsTextType(type)) return ANLinkEntryFor(instance, prev, type, *record, flags);

    // Annotation text goes before the other annotations that start where it does.
    while (prev != AN_NONE && !ANIsTextType(ANSlot(table, prev).type) &&
           ANPosEqual(ANSlot(table, prev).record.start, record->start)) {
        next = prev;
        prev = ANSlot(table, prev).prev;
    }
    ANTextAround around = ANLookAround(table, prev, next, record->start);
    if (mode == ANINSERT_COPY_APART) around.mergeTarget = around.following = AN_NONE;
    const uint32_t width = type == AN_TYPE_TEXT ? record->textLength : 1;
    if (mode == ANINSERT_ADD && record->start.kind == ANPOS_ANNOTEXT &&
        !ANTextIndexInside(table, around, record->start.textIndex)) {
        return AN_ERR_BADARG;
    }
    if (around.before + around.after + width > UINT32_MAX) {
        return AN_ERR_NOMEM;  // the anchor's text would outgrow its 32-bit indices
    }
    const auto before = static_cast<uint32_t>(around.before);
    // A placeholder inside a text (by the index it will have past the shift) splits it.
    const uint32_t at = ANSplitIndex(*record);
    const bool splits = type == AN_TYPE_PLACEHOLDER && mode == ANINSERT_ADD &&
                        around.following != AN_NONE && at > around.before + 1;
    uint16_t *splitBuffer = nullptr;
    uint32_t splitCapacity = 0;
    uint32_t rc =
        ANPrepareText(instance, type, record, around, splits, &splitBuffer, &splitCapacity);
    if (rc != AN_OK) return rc;
    table = instance->entries;  // a growth may have moved it
    table->hasText = 1;
    if (mode == ANINSERT_ADD) ANShiftTextPositions(instance, type, record, before, width);

    if (type == AN_TYPE_PLACEHOLDER) {
        if (splits) {
            rc = ANSplitText(instance, &prev, around.following, before, *record, splitBuffer,
                             splitCapacity);
        }
    } else {
        bool stored = false;
        rc = ANStoreText(table, record, around, &stored);
        if (rc == AN_OK && stored) {
            ANKeepOrphanBlock(instance, block);
            return AN_OK;
        }
    }
    if (rc != AN_OK) return rc;
    return ANLinkEntryFor(instance, prev, type, *record, flags);
}

}  // namespace

uint32_t ANInsertEntry(ANInstance *instance, uint16_t type, ANAnnoRecord *record, uint32_t mode,
                       uint16_t entryFlags) {
    if (instance == nullptr || record == nullptr) return AN_ERR_BADARG;
    if (type < AN_TYPE_HILITE || type > AN_TYPE_CUTMARK) return AN_ERR_BADARG;
    if (mode != ANINSERT_ADD && mode != ANINSERT_COPY && mode != ANINSERT_COPY_APART) {
        return AN_ERR_BADARG;
    }

    // Text given as an entry's buffer (copying) is read through `text`; the record
    // gets its buffer back whatever happens, so the source entry stays as it was.
    const bool fromBuffer = type == AN_TYPE_TEXT && record->textBuffer != nullptr;
    const uint16_t *savedText = record->text;
    uint16_t *savedBuffer = record->textBuffer;
    const uint32_t savedCapacity = record->textCapacity;
    if (fromBuffer) {
        record->text = record->textBuffer;
        record->textBuffer = nullptr;
    }
    if (type == AN_TYPE_TEXT && record->text == nullptr && record->textLength != 0) {
        return AN_ERR_BADARG;  // (never with a buffer, which is not null)
    }

    uint32_t rc = AN_OK;
    if (instance->entries == nullptr) {
        if (mode == ANINSERT_ADD && ANIsTextType(type) && record->start.kind == ANPOS_ANNOTEXT) {
            rc = AN_ERR_BADARG;  // no annotation text yet, so no position inside it
        } else {
            rc = ANInsertFirst(instance, type, record, entryFlags);
        }
    } else {
        const ANPos anchor = record->start;
        const bool shifts = mode == ANINSERT_ADD && ANIsTextType(type);
        // Entries up to this one sort before the anchor and are neither shifted nor moved.
        const uint16_t inOrder = shifts ? ANLastBeforeAnchor(instance, anchor) : AN_NONE;
        rc = ANInsertIntoTable(instance, type, record, mode, entryFlags);
        // Shifting text positions can leave entries behind ones they now sort before
        // (a point moved into new text, a range moved past a point at the same
        // index, the new entry itself): put the list back in document order.
        if (shifts) {
            ANRestoreOrder(instance, anchor, inOrder);
        }
    }

    if (fromBuffer) {
        record->text = savedText;
        record->textBuffer = savedBuffer;
        record->textCapacity = savedCapacity;
    }
    return rc;
}
