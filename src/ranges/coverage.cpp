// Whether a position already lies in a range annotation, or on a cut marker.
#include "positions/order.h"
#include "ranges/split.h"
#include "ranges/walk.h"
#include "store/index.h"
#include "store/table.h"

namespace {

// Whether `pos` is covered, and how far on the answer holds: for every position from
// `pos` up to *until (exclusive), or with *bounded false for every one from `pos` on.
// The first entry of the types asked for that ends after `pos` (found through the index,
// or along the list of a small table) decides: when it starts at or before `pos` it
// covers the positions up to its end; when it starts after, no entry covers a position
// before its start, since any that did would end after `pos` and start before it, and
// so come first in the list; and without one, nothing covers any later position either.
bool ANCoverAround(const ANInstance *instance, const ANPos &pos, bool marks, ANPos *until,
                   bool *bounded) {
    const uint16_t first =
        ANNextReaching(instance, AN_NONE, pos, marks ? ANReach::Cover : ANReach::Range, true);
    *bounded = first != AN_NONE;
    if (first == AN_NONE) return false;
    const ANAnnoRecord &record = ANSlot(instance->entries, first).record;
    const bool covered = ANPosAtOrBefore(record.start, pos);
    *until = covered ? record.end : record.start;
    return covered;
}

uint32_t ANPosCovered(const ANInstance *instance, const ANPos &pos, bool marks) {
    if (instance == nullptr || instance->entries == nullptr) return 0;
    ANPos until{};
    bool bounded = false;
    return ANCoverAround(instance, pos, marks, &until, &bounded) ? 1 : 0;
}

}  // namespace

uint32_t ANPosInRangeOrMark(const ANInstance *instance, const ANPos *pos) {
    return pos == nullptr ? 0 : ANPosCovered(instance, *pos, true);
}

uint32_t ANPosInRange(const ANInstance *instance, const ANPos *pos) {
    return pos == nullptr ? 0 : ANPosCovered(instance, *pos, false);
}

bool ANCoveredOnWalk(const ANInstance *instance, ANCoverKnown *known, const ANPos &pos,
                     bool marks) {
    if (known->known && ANPosAtOrBefore(known->from, pos) &&
        (!known->bounded || ANPosBefore(pos, known->until))) {
        return known->covered;
    }
    // Without a table nothing is covered, and there is nothing to learn.
    if (instance == nullptr || instance->entries == nullptr) return false;
    known->covered = ANCoverAround(instance, pos, marks, &known->until, &known->bounded);
    known->from = pos;
    known->known = true;
    return known->covered;
}
