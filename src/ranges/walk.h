// What the trimming and the cutting of a range annotation share: the step of their
// walks, the tests that tell positions apart, and the cutting walk itself.
#ifndef ANNO_RANGES_WALK_H
#define ANNO_RANGES_WALK_H

#include <cstdint>

#include "anno/anno.h"
#include "store/instance.h"

// Moves `pos` to the next position of the merged walk of content and annotation text.
// False when there is none (the document's end, a position outside it, a chunker
// failure): `pos` is then unchanged, and the walk that asked ends there rather than
// asking again.
bool ANStepRangePos(const ANInstance *instance, ANPos *pos);

// Whether the chunker item under `pos` (for annotation text, its anchor's item) is
// one that ranges pass over (types 240 and 241). An item the chunker cannot give is
// not skipped.
bool ANIsSkippedPos(const ANInstance *instance, const ANPos &pos);

// What a walk has learnt of the coverage by ranges (or by ranges and cut markers): for
// the positions from `from` up to `until` (exclusive; every later one when not
// `bounded`), whether they are covered. It holds for the table as it was when learnt:
// a walk that changes the table forgets it (`known` false).
struct ANCoverKnown {
    ANPos from;
    ANPos until;
    bool known;  // false until a position is asked about
    bool bounded;
    bool covered;
};

// Whether a range (`marks`: or a cut marker) covers `pos`, as ANPosInRangeOrMark and
// ANPosInRange tell; answered from `known` when that holds for `pos`, and otherwise
// asked and learnt there. A walk that asks in position order mostly asks once per
// change of the answer.
bool ANCoveredOnWalk(const ANInstance *instance, ANCoverKnown *known, const ANPos &pos, bool marks);

// Neither skipped nor covered by a range or a cut marker (`known` as above).
bool ANIsGoodPos(const ANInstance *instance, ANCoverKnown *known, const ANPos &pos);

// Cuts the trimmed range held in `entry` (start before end) at its cut positions:
// adds the pieces and markers and leaves the last piece in `entry` with *insertLast
// 1, or *insertLast 0 when nothing is left. `known` is what the trimming walks learnt
// of the coverage by ranges and cut markers, for the table as it still is. 13 when the
// text track cannot be started (nothing added), the failure of adding a piece or a
// marker (those added before it stay, *insertLast 0); 0 otherwise.
uint32_t ANCutRangeAnno(ANInstance *instance, const ANCoverKnown &known, ANAnnoRecord *entry,
                        uint32_t *insertLast, uint16_t entryFlags);

#endif  // ANNO_RANGES_WALK_H
