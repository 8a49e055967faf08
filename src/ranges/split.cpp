// Range splitting: the entry from ANAddRecord and the trimming of the range's ends
// past skipped items and positions that a range or a cut marker already covers.
#include "ranges/split.h"

#include <cstring>

#include "hosts/modules.h"
#include "positions/order.h"
#include "positions/stepping.h"
#include "ranges/walk.h"
#include "store/stepping.h"
#include "store/store.h"

namespace {

// Lends a memo to the instance for the scope of the outermost fitting call.
class ANChunkMemoScope {
 public:
    ANChunkMemoScope(ANInstance *instance, ANChunkMemo *memo)
        : instance_(instance), lent_(instance->chunkMemo == nullptr) {
        if (lent_) instance_->chunkMemo = memo;
    }
    ~ANChunkMemoScope() {
        if (lent_) instance_->chunkMemo = nullptr;
    }
    ANChunkMemoScope(const ANChunkMemoScope &) = delete;
    ANChunkMemoScope &operator=(const ANChunkMemoScope &) = delete;

 private:
    ANInstance *instance_;
    bool lent_;
};

// Bytes of the caller's record that the entry record takes over.
constexpr size_t kRangeRecordBytes = AN_RECORD_SIZE_SHORT;

// The range begins at its first good position before its end; without one, at the
// last position examined (the old start when none was).
void ANTrimStart(const ANInstance *instance, ANCoverKnown *known, ANAnnoRecord *entry) {
    ANPos last = entry->start;
    ANPos x = entry->start;
    while (ANPosBefore(x, entry->end)) {
        last = x;
        if (ANIsGoodPos(instance, known, x)) {
            entry->start = x;
            return;
        }
        if (!ANStepRangePos(instance, &x)) break;
    }
    entry->start = last;
}

// The range ends right after its last good position up to and including its end
// position, never later than before. Without a position after that one (the
// document's end) it ends one step past it, as a point does, and so still covers it.
void ANPullInEnd(const ANInstance *instance, ANCoverKnown *known, ANAnnoRecord *entry) {
    ANPos good = entry->start;
    ANPos x = entry->start;
    while (ANPosAtOrBefore(x, entry->end)) {
        if (ANIsGoodPos(instance, known, x)) good = x;
        if (!ANStepRangePos(instance, &x)) break;
    }
    ANPos after = good;
    if (!ANStepRangePos(instance, &after)) after = ANStepAfter(good);
    if (ANPosBefore(after, entry->end)) entry->end = after;
}

uint32_t ANSplitRangeAnno(ANInstance *instance, const ANAnnoRecord &record, ANAnnoRecord *entry,
                          uint32_t *insertLast, uint16_t entryFlags) {
    *insertLast = 0;
    std::memcpy(entry, &record, kRangeRecordBytes);

    // Neither walk changes the table, so what the first learns of the coverage holds
    // for the second.
    ANCoverKnown known{};
    ANTrimStart(instance, &known, entry);
    ANPullInEnd(instance, &known, entry);
    if (ANPosEqual(entry->start, entry->end)) {
        // An empty range grows to one step. Past the document's last position there is
        // no next position; the step a point annotation takes keeps the range from
        // staying empty.
        if (!ANStepRangePos(instance, &entry->end)) entry->end = ANStepAfter(entry->start);
        *insertLast = 1;
        return AN_OK;
    }
    return ANCutRangeAnno(instance, known, entry, insertLast, entryFlags);
}

// The place in the memo of the step from `pos`: the positions of one item, which a range
// walk meets in a row, take places in a row.
uint32_t ANWalkedPlace(const ANPos &pos) {
    return (pos.itemId * 31u + pos.subItemId + pos.textIndex * 7u) % ANChunkMemo::kWalked;
}

}  // namespace

bool ANStepRangePos(const ANInstance *instance, ANPos *pos) {
    ANChunkMemo *memo = instance->chunkMemo;
    const uint32_t place = ANWalkedPlace(*pos);
    if (memo != nullptr && (memo->walkedHeld >> place & 1u) != 0 &&
        std::memcmp(&memo->walked[place].from, pos, sizeof(ANPos)) == 0) {
        *pos = memo->walked[place].to;
        return true;
    }
    const uint32_t partial = memo == nullptr ? 0 : memo->partial;
    ANPos next{};
    if (ANNextMergedPos(instance, *pos, &next) != AN_OK) return false;
    if (memo != nullptr && memo->partial == partial) {
        memo->walked[place] = ANChunkMemo::Step{*pos, next};
        memo->walkedHeld |= 1u << place;
    }
    *pos = next;
    return true;
}

bool ANIsSkippedPos(const ANInstance *instance, const ANPos &pos) {
    CHItemInfo info{};
    if (ANGetItemInfo(instance->chunker, instance->chunkMemo, pos.itemId, &info) != 0) return false;
    return info.field1 >= ANMOD_ITEM_SKIP_FIRST && info.field1 <= ANMOD_ITEM_SKIP_LAST;
}

bool ANIsGoodPos(const ANInstance *instance, ANCoverKnown *known, const ANPos &pos) {
    return !ANIsSkippedPos(instance, pos) && !ANCoveredOnWalk(instance, known, pos, true);
}

uint32_t ANPutRange(ANInstance *instance, const ANAnnoRecord &record, uint16_t entryFlags) {
    // The pieces of a cut range are fitted within the call that fits the whole.
    ANChunkMemo memo;
    const ANChunkMemoScope scope(instance, &memo);
    ANAnnoRecord entry;
    ANZeroRecord(&entry);
    uint32_t insertLast = 0;
    const uint32_t rc = ANSplitRangeAnno(instance, record, &entry, &insertLast, entryFlags);
    if (rc != AN_OK || insertLast == 0) return rc;
    ANOrderEnds(entry.start, entry.end);
    return ANInsertEntry(instance, AN_TYPE_RANGE, &entry, ANINSERT_ADD, entryFlags);
}
