// Whether a position already lies in a range annotation, or on a cut marker.
#include "positions/order.h"
#include "ranges/split.h"
#include "store/index.h"
#include "store/table.h"

namespace {

// The ordered list is in start order, so the walk ends at the first entry that
// starts after `pos`; only the types asked for count.
uint32_t ANPosCovered(const ANInstance *instance, const ANPos &pos, bool marks) {
    if (instance == nullptr || instance->entries == nullptr) return 0;
    const ANEntryTable *table = instance->entries;
    if (ANReadyIndex(instance) != nullptr) {
        // Of the entries of the types asked for that end after `pos`, the first in the
        // list starts first: if any of them starts at or before `pos`, that one does.
        const uint16_t first =
            ANNextReaching(instance, AN_NONE, pos, marks ? ANReach::Cover : ANReach::Range, true);
        return first != AN_NONE && ANPosAtOrBefore(ANSlot(table, first).record.start, pos) ? 1 : 0;
    }
    for (uint16_t i = table->first; i != AN_NONE; i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        if (ANPosBefore(pos, entry.record.start)) return 0;
        if (!ANPosBefore(pos, entry.record.end)) continue;
        if (entry.type == AN_TYPE_RANGE || (marks && entry.type == AN_TYPE_CUTMARK)) return 1;
    }
    return 0;
}

}  // namespace

uint32_t ANPosInRangeOrMark(const ANInstance *instance, const ANPos *pos) {
    return pos == nullptr ? 0 : ANPosCovered(instance, *pos, true);
}

uint32_t ANPosInRange(const ANInstance *instance, const ANPos *pos) {
    return pos == nullptr ? 0 : ANPosCovered(instance, *pos, false);
}
