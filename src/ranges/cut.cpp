// Cutting a trimmed range into pieces: a walk from its start towards its end that
// ends a piece before every cut position, puts a cut marker on the cut unless one is
// there, and leaves what follows the last cut for ANAddRecord to insert.
#include <cstring>

#include "hosts/modules.h"
#include "positions/order.h"
#include "positions/stepping.h"
#include "ranges/split.h"
#include "ranges/walk.h"
#include "store/store.h"
#include "tracking/text_track.h"
#include "tracking/track.h"

namespace {

// How one pass of the walk leaves it.
enum class ANPass { Next, Tail, HandBack, Failed };

// The working state of one cutting walk.
struct ANCutWalk {
    ANInstance *instance;
    const ANAnnoRecord *entry;  // the caller's tag and userData, and the range's end
    uint16_t entryFlags;
    ANTrackInfo track;    // watches existing cut markers along the range
    uint32_t trackState;  // what starting the track gave
    // The track is started at the first cut position instead of at the range's start
    // (see ANCutRangeAnno).
    bool trackLater;
    ANAnnoTextTrack text;
    ANPos s;  // start of the current piece
    ANPos x;  // position being examined
    uint32_t failure;
    // What the walk has learnt of the coverage by ranges, and by ranges and markers,
    // since it last added to the table.
    ANCoverKnown inRange;
    ANCoverKnown inRangeOrMark;
};

bool ANInRange(ANCutWalk &walk, const ANPos &pos) {
    return ANCoveredOnWalk(walk.instance, &walk.inRange, pos, false);
}

// Adding a piece or a marker changes what covers the positions around it.
void ANForgetCoverage(ANCutWalk &walk) {
    walk.inRange.known = false;
    walk.inRangeOrMark.known = false;
}

// A content position on an item of type 0 with field 2 equal to 1, or the one unit
// of a placeholder in annotation text. Any failure to tell means no cut.
bool ANIsCutPos(ANCutWalk &walk, const ANPos &pos) {
    if (pos.kind == ANPOS_ANNOTEXT) {
        uint16_t unit = 0;
        return ANReadTextUnit(walk.instance, &walk.text, pos, &unit) == ANTEXT_PLACEHOLDER_FOUND;
    }
    CHItemInfo info{};
    return ANGetItemInfo(walk.instance->chunker, walk.instance->chunkMemo, pos.itemId, &info) ==
               0 &&
           info.field1 == ANMOD_ITEM_CUT_TYPE && info.field2 == ANMOD_ITEM_CUT_FIELD;
}

// Whether tracking shows a cut marker already covering `pos`.
bool ANMarkedAt(ANCutWalk &walk, const ANPos &pos) {
    if (walk.trackLater) {
        walk.trackLater = false;
        walk.trackState = ANStartTrack(walk.instance, pos, &walk.track);
    }
    if (walk.trackState != ANTRACK_ACTIVE) return false;
    if ((ANTrackAt(walk.instance, pos, &walk.track) & ANTRACK_BIT_CUTMARK) == 0) return false;
    return walk.track.markActive != 0;
}

// Adds a piece (type 3), itself fitted and cut as a range is, or a marker (type 7)
// with its one-step extent; neither is announced: the caller's annotation is, once,
// when the whole range is in.
uint32_t ANAddPart(const ANCutWalk &walk, uint16_t type, const ANPos &start, const ANPos &end,
                   uint16_t entryFlags) {
    ANAnnoRecord add;
    ANZeroRecord(&add);
    add.size = AN_RECORD_SIZE_SHORT;
    add.tag = walk.entry->tag;
    add.userData = walk.entry->userData;
    add.start = start;
    add.end = end;
    ANOrderEnds(add.start, add.end);
    if (type == AN_TYPE_RANGE) return ANPutRange(walk.instance, add, entryFlags);
    add.end = ANStepAfter(add.start);
    return ANInsertEntry(walk.instance, type, &add, ANINSERT_ADD, entryFlags);
}

// One pass: passes over existing ranges and skipped items, tests the position it
// reaches, and at a cut adds the piece before it and its marker. A step that fails
// ends the walk as if its end were reached.
ANPass ANCutPass(ANCutWalk &walk) {
    const ANPos &end = walk.entry->end;
    while (ANInRange(walk, walk.x) && !ANPosBefore(end, walk.x)) {
        if (!ANStepRangePos(walk.instance, &walk.x)) return ANPass::Tail;
    }
    const ANPos pieceEnd = walk.x;
    while (ANIsSkippedPos(walk.instance, walk.x)) {
        if (!ANStepRangePos(walk.instance, &walk.x)) return ANPass::Tail;
    }
    if (!ANPosBefore(walk.x, end)) return ANPass::HandBack;

    ANPos next = walk.x;
    if (!ANStepRangePos(walk.instance, &next)) return ANPass::Tail;
    const bool cut = ANIsCutPos(walk, walk.x);
    const bool marked = (cut || !walk.trackLater) && ANMarkedAt(walk, walk.x);
    if (!cut) {
        walk.x = next;
        return ANPass::Next;
    }

    while (ANInRange(walk, walk.s) && ANPosBefore(walk.s, walk.x)) {
        if (!ANStepRangePos(walk.instance, &walk.s)) break;
    }
    if (ANPosBefore(walk.s, walk.x)) {
        walk.failure = ANAddPart(walk, AN_TYPE_RANGE, walk.s, pieceEnd, walk.entryFlags);
        ANForgetCoverage(walk);
        if (walk.failure != AN_OK) return ANPass::Failed;
    }
    if (!marked) {
        walk.failure = ANAddPart(walk, AN_TYPE_CUTMARK, walk.x, walk.x, 0);
        ANForgetCoverage(walk);
        if (walk.failure != AN_OK) return ANPass::Failed;
    }
    walk.s = next;
    walk.x = next;
    return ANPass::Next;
}

// After the last cut: the last piece begins past skipped items and past positions a
// range or a marker covers.
void ANSettleTail(ANCutWalk &walk) {
    const ANPos &end = walk.entry->end;
    while (ANIsSkippedPos(walk.instance, walk.s)) {
        if (!ANStepRangePos(walk.instance, &walk.s)) return;
    }
    while (ANCoveredOnWalk(walk.instance, &walk.inRangeOrMark, walk.s, true) &&
           ANPosBefore(walk.s, end)) {
        if (!ANStepRangePos(walk.instance, &walk.s)) return;
    }
}

}  // namespace

uint32_t ANCutRangeAnno(ANInstance *instance, const ANCoverKnown &known, ANAnnoRecord *entry,
                        uint32_t *insertLast, uint16_t entryFlags) {
    ANCutWalk walk;
    std::memset(&walk, 0, sizeof(walk));
    // Positions that no range or marker covers, no range covers either.
    walk.inRangeOrMark = known;
    if (known.known && !known.covered) walk.inRange = known;
    walk.instance = instance;
    walk.entry = entry;
    walk.entryFlags = entryFlags;
    walk.s = entry->start;
    walk.x = entry->start;
    // When nothing covers the range's positions, no marker does, and until the first
    // cut (where the walk first adds to the table) the track has nothing to report. The
    // track started there answers from then on as one started at the range's start and
    // told every position before would: it stands at the same place in the list, with
    // the same next change, and carries over no marker.
    walk.trackLater = known.known && !known.covered && ANPosAtOrBefore(known.from, entry->start) &&
                      (!known.bounded || ANPosAtOrBefore(entry->end, known.until));
    if (!walk.trackLater) walk.trackState = ANStartTrack(instance, entry->start, &walk.track);
    if (ANStartTextTrack(&walk.text) != AN_OK) return AN_ERR_NOMEM;

    ANPass pass = ANPass::Tail;
    while (ANPosBefore(walk.x, entry->end)) {
        pass = ANCutPass(walk);
        if (pass != ANPass::Next) break;
        pass = ANPass::Tail;
    }
    if (pass == ANPass::Failed) {
        ANEndTextTrack(&walk.text);
        return walk.failure;
    }
    if (pass == ANPass::Tail) ANSettleTail(walk);

    if (ANPosBefore(walk.s, entry->end)) {
        entry->start = walk.s;
        *insertLast = 1;
    }
    ANEndTextTrack(&walk.text);
    return AN_OK;
}
