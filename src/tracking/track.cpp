// Display tracking: the caller's tracking record is started at a position and then
// told, position by position in ascending order, what the annotations covering each
// position are. Between change points a call costs one comparison; at a change point
// it walks on from its cursor in the ordered list, never from the head.
#include "tracking/track.h"

#include "positions/order.h"
#include "store/index.h"
#include "store/list_step.h"
#include "store/table.h"
#include "styles/resolve.h"

namespace {

constexpr uint32_t kPastEnd = 0xFFFFFFFF;

// Marks the walk as past the last annotation; kind and textIndex are kept.
void ANSetPastEnd(ANPos &nextChange) {
    nextChange.itemId = kPastEnd;
    nextChange.subItemId = kPastEnd;
}

void ANClearStyleFlags(ANTrackInfo *track) {
    track->color1Set = 0;
    track->color2Set = 0;
    track->attrSet = 0;
}

// Whether the covering highlight `entry` stays out of the way of `current`, the one
// in force: it runs on further from a lower slot, or has exactly the same extent.
// Otherwise (nested in `current`, or running on further from a higher slot) it wins.
bool ANHighlightYields(const ANEntryTable *table, uint16_t entry, uint16_t current) {
    const ANAnnoRecord &e = ANSlot(table, entry).record;
    const ANAnnoRecord &h = ANSlot(table, current).record;
    const int16_t ends = ANComparePos(e.end, h.end);
    if (ends > 0 && entry < current) return true;
    return ends == 0 && ANComparePos(e.start, h.start) == 0;
}

// Reports one entry that covers the tracked position.
uint32_t ANReportEntry(const ANInstance *instance, uint16_t index, ANTrackInfo *track) {
    const ANEntryTable *table = instance->entries;
    const ANEntry &entry = ANSlot(table, index);
    switch (entry.type) {
        case AN_TYPE_HILITE:
            if (track->hiliteEntry != AN_NONE) {
                if (ANHighlightYields(table, index, track->hiliteEntry)) return 0;
                ANClearStyleFlags(track);
            }
            track->hiliteEntry = index;
            return ANResolveStyle(instance, entry.record, track);
        case AN_TYPE_POINT:
            track->value = entry.record.value;
            return ANTRACK_BIT_POINT;
        case AN_TYPE_RANGE:
            track->rangeActive = 1;
            track->userData = entry.record.userData;
            return ANTRACK_BIT_RANGE;
        case AN_TYPE_VALUE:
            track->value = entry.record.value;
            return ANTRACK_BIT_VALUE;
        case AN_TYPE_TEXT:
            track->userData = entry.record.userData;
            track->textBuffer = entry.record.textBuffer;
            track->textLength = entry.record.textLength;
            return ANTRACK_BIT_TEXT;
        case AN_TYPE_CUTMARK:
            track->markActive = 1;
            return ANTRACK_BIT_CUTMARK;
        default:  // placeholders are never reported
            return 0;
    }
}

}  // namespace

uint32_t ANStartTrack(const ANInstance *instance, const ANPos &start, ANTrackInfo *track) {
    // markActive is the caller's to keep: a marker reported just before a restart is
    // reported once more by the first full call.
    track->rangeActive = 0;
    ANClearStyleFlags(track);

    const ANEntryTable *table = instance->entries;
    if (table == nullptr || table->count == 0) return ANTRACK_NONE;

    track->cursor = AN_NONE;
    track->hiliteEntry = AN_NONE;
    // Through the index of a large table rather than from the head of the list.
    const uint16_t first = ANFirstEntryNotBefore(instance, start);
    if (first == AN_NONE) {
        ANSetPastEnd(track->nextChange);
        return ANTRACK_NOMORE;
    }
    track->cursor = first;
    const ANPos &firstStart = ANSlot(table, first).record.start;
    track->nextChange = ANComparePos(firstStart, start) < 0 ? start : firstStart;
    return ANTRACK_ACTIVE;
}

namespace {

// A call at or past the next change point. Kept out of line, so that a call between
// change points, one comparison, saves and restores no registers.
[[gnu::noinline]] uint32_t ANTrackChange(const ANInstance *instance, const ANPos &pos,
                                         ANTrackInfo *track) {
    // `pos` may be a field of `track`, which this call writes.
    const ANPos p = pos;
    const ANEntryTable *table = instance->entries;
    if (table == nullptr) return 0;

    uint32_t result = 0;
    uint16_t from = track->cursor;
    // A record kept across a change of the annotations may name a slot the table no
    // longer has; it then counts as having no cursor rather than being read.
    if (from != AN_NONE && from >= table->capacity) from = AN_NONE;

    // What covered the previous full call's position is reported once more.
    if (track->rangeActive != 0) {
        result |= ANTRACK_BIT_RANGE;
        if (from != AN_NONE) track->userData = ANSlot(table, from).record.userData;
        track->rangeActive = 0;
    }
    if (track->markActive != 0) {
        track->markActive = 0;
        result |= ANTRACK_BIT_CUTMARK;
    }
    if (track->hiliteEntry != AN_NONE) {
        ANClearStyleFlags(track);
        result |= ANTRACK_BIT_HILITE;
    }

    uint16_t cursor = from;
    if (from == AN_NONE || ANComparePos(ANSlot(table, from).record.end, p) <= 0) {
        cursor = ANNextEntryNotBefore(table, from, p);
    }
    track->cursor = cursor;
    track->hiliteEntry = AN_NONE;
    if (cursor == AN_NONE) {
        ANSetPastEnd(track->nextChange);
        return result;
    }

    // One pass from the cursor, whose entries are in order of their starts, up to the
    // first that starts after p: it reports the entries covering p in list order (every
    // entry passed between `from` and the cursor ends at or before p), and finds the next
    // change, the nearest of that start and the covering entries' ends (no entry ends
    // before it starts). The cursor's own end counts even where it is p itself, so that
    // the position after p is a change point too. Without a cursor before, nothing is
    // reported.
    const bool report = from != AN_NONE;
    ANPos next = ANSlot(table, cursor).record.end;
    for (uint16_t e = cursor; e != AN_NONE; e = ANSlot(table, e).next) {
        const ANAnnoRecord &record = ANSlot(table, e).record;
        if (ANComparePos(record.start, p) > 0) {
            if (ANComparePos(record.start, next) < 0) next = record.start;
            break;
        }
        if (ANComparePos(record.end, p) <= 0) continue;
        if (ANComparePos(record.end, next) < 0) next = record.end;
        if (report) result |= ANReportEntry(instance, e, track);
    }
    track->nextChange = next;
    return result;
}

}  // namespace

uint32_t ANTrackAt(const ANInstance *instance, const ANPos &pos, ANTrackInfo *track) {
    if (ANComparePos(pos, track->nextChange) < 0) return 0;
    return ANTrackChange(instance, pos, track);
}
