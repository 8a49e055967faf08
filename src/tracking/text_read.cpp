// Reading annotation text unit by unit through the per-anchor cache of a text track.
#include "positions/order.h"
#include "store/index.h"
#include "store/table.h"
#include "tracking/text_track.h"

namespace {

// Caches the whole annotation text of the anchor of `pos`: one segment per type-5 or
// type-6 entry anchored there, in list order. 13 when out of memory; the segments
// gathered before stay cached with the range covering them.
uint32_t ANRebuildTextCache(const ANInstance *instance, ANAnnoTextTrack *track, const ANPos &pos) {
    track->firstPos = ANPos{};
    track->lastPos = ANPos{};
    ANReleaseTextSegs(track->segs);

    const ANEntryTable *table = instance->entries;
    if (table == nullptr) return AN_OK;
    uint16_t i = ANFirstAtAnchor(instance, pos);
    bool first = true;
    for (; i != AN_NONE && ANSameAnchor(ANSlot(table, i).record.start, pos);
         i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        if (!ANIsTextType(entry.type)) continue;
        const bool text = entry.type == AN_TYPE_TEXT;
        const uint32_t rc =
            ANAppendTextSeg(&track->segs, text ? ANTEXTSEG_TEXT : ANTEXTSEG_UNIT,
                            entry.record.textBuffer, text ? entry.record.textLength : 1);
        if (rc != AN_OK) return rc;
        const uint32_t length = ANTextSegs(track->segs)[track->segs->segTail].segLength;
        if (first) {
            track->firstPos = ANAnchorTextStart(pos);
            track->lastPos = ANPos{pos.itemId, pos.subItemId, ANPOS_ANNOTEXT, length - 1};
            first = false;
        } else {
            track->lastPos.textIndex += length;
        }
    }
    return AN_OK;
}

}  // namespace

bool ANTextCached(const ANAnnoTextTrack &track, const ANPos &pos) {
    return ANSameAnchor(pos, track.firstPos) && ANPosAtOrBefore(track.firstPos, pos) &&
           ANPosAtOrBefore(pos, track.lastPos);
}

uint32_t ANReadCachedUnit(const ANAnnoTextTrack &track, const ANPos &pos, uint16_t *unit) {
    const ANTextSeg *slots = ANTextSegs(track.segs);
    uint32_t total = 0;
    for (uint16_t i = track.segs->segHead; i != AN_NONE; i = slots[i].next) {
        const ANTextSeg &seg = slots[i];
        total += seg.segLength;
        if (total <= pos.textIndex) continue;
        if (seg.segKind == ANTEXTSEG_UNIT) {
            *unit = 0;
            return ANTEXT_PLACEHOLDER_FOUND;
        }
        *unit = seg.segText[pos.textIndex - (total - seg.segLength)];
        return ANTEXT_UNIT_FOUND;
    }
    return AN_ERR_NOTFOUND;
}

uint32_t ANReadTextUnit(const ANInstance *instance, ANAnnoTextTrack *track, const ANPos &pos,
                        uint16_t *unit) {
    if (!ANTextCached(*track, pos)) {
        const uint32_t built = ANRebuildTextCache(instance, track, pos);
        if (built != AN_OK) return built;
        if (!ANTextCached(*track, pos)) return AN_ERR_NOTFOUND;
    }
    return ANReadCachedUnit(*track, pos, unit);
}
