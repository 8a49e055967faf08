// Position order, inline for the library's hot paths (tracking, insertion, walks).
#ifndef ANNO_POSITIONS_ORDER_H
#define ANNO_POSITIONS_ORDER_H

#include <cstdint>

#include "anno/anno.h"

// The subItemId as the order counts it: ANPOS_NOSUBITEM, the item itself, counts as 0,
// so the sibling anchors (i, 0xFFFFFFFF) and (i, 0) sort as one.
inline uint32_t ANOrderSubItem(uint32_t subItemId) {
    return subItemId == ANPOS_NOSUBITEM ? 0 : subItemId;
}

// -1, 0 or 1 as the anchor of `a` sorts before, with or after the anchor of `b`.
inline int ANCompareAnchors(const ANPos &a, const ANPos &b) {
    if (a.itemId != b.itemId) return a.itemId < b.itemId ? -1 : 1;
    const uint32_t sa = ANOrderSubItem(a.subItemId);
    const uint32_t sb = ANOrderSubItem(b.subItemId);
    if (sa != sb) return sa < sb ? -1 : 1;
    return 0;
}

// The place of a position's anchor as one number: anchors compare as ANCompareAnchors
// compares them.
inline uint64_t ANAnchorKey(const ANPos &pos) {
    return (static_cast<uint64_t>(pos.itemId) << 32) | ANOrderSubItem(pos.subItemId);
}

// Whether two positions' anchors sort as one (the same anchor, or two siblings).
inline bool ANSortsWithAnchor(const ANPos &a, const ANPos &b) {
    return ANCompareAnchors(a, b) == 0;
}

// -1, 0 or 1 as `a` sorts before, equal to or after `b`. Positions sort by
// (itemId; subItemId with 0xFFFFFFFF counted as 0; annotation text before content;
// for text the textIndex, for content the item itself before its first character).
inline int16_t ANComparePos(const ANPos &a, const ANPos &b) {
    if (a.itemId != b.itemId) return a.itemId < b.itemId ? -1 : 1;
    const uint32_t sa = ANOrderSubItem(a.subItemId);
    const uint32_t sb = ANOrderSubItem(b.subItemId);
    if (sa != sb) {
        if (a.subItemId == ANPOS_NOSUBITEM) return -1;
        if (b.subItemId == ANPOS_NOSUBITEM) return 1;
        return a.subItemId < b.subItemId ? -1 : 1;
    }
    const bool ta = a.kind == ANPOS_ANNOTEXT;
    const bool tb = b.kind == ANPOS_ANNOTEXT;
    if (ta != tb) return ta ? -1 : 1;
    if (ta) {
        if (a.textIndex == b.textIndex) return 0;
        return a.textIndex < b.textIndex ? -1 : 1;
    }
    if (a.subItemId == b.subItemId) return 0;
    return a.subItemId == ANPOS_NOSUBITEM ? -1 : 1;
}

inline bool ANPosBefore(const ANPos &a, const ANPos &b) { return ANComparePos(a, b) < 0; }
inline bool ANPosEqual(const ANPos &a, const ANPos &b) { return ANComparePos(a, b) == 0; }
inline bool ANPosAtOrBefore(const ANPos &a, const ANPos &b) { return ANComparePos(a, b) <= 0; }

// Puts `start` and `end` in order: swapped when `end` sorts before `start`.
inline void ANOrderEnds(ANPos &start, ANPos &end) {
    if (!ANPosBefore(end, start)) return;
    const ANPos first = end;
    end = start;
    start = first;
}

// Plain equality of the anchors (itemId, subItemId) of two positions.
inline bool ANSameAnchor(const ANPos &a, const ANPos &b) {
    return a.itemId == b.itemId && a.subItemId == b.subItemId;
}

// The first unit of annotation text at the anchor of `pos`, which sorts before every
// position at that anchor (and at the sibling anchor that shares its place).
inline ANPos ANAnchorTextStart(const ANPos &pos) {
    return ANPos{pos.itemId, pos.subItemId, ANPOS_ANNOTEXT, 0};
}

// The position one step after `pos` as point annotations use it: the next text index
// inside annotation text, otherwise the next subItemId (0xFFFFFFFF wraps to 0). The
// greatest text index has no next one (no anchor's text reaches it): it is its own
// step, where a wrap to index 0 would put the step before the position.
inline ANPos ANStepAfter(const ANPos &pos) {
    ANPos next = pos;
    if (pos.kind == ANPOS_ANNOTEXT) {
        if (next.textIndex != UINT32_MAX) next.textIndex++;
    } else {
        next.subItemId++;
    }
    return next;
}

#endif  // ANNO_POSITIONS_ORDER_H
