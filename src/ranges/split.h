// Range splitting: fitting a type-3 annotation to the document's structure before
// it is stored, and cutting it into pieces with cut markers.
#ifndef ANNO_RANGES_SPLIT_H
#define ANNO_RANGES_SPLIT_H

#include <cstdint>

#include "anno/anno.h"
#include "store/instance.h"

// Puts the type-3 annotation `record` (start at or before end) into the table fitted
// to the document's structure: its ends trimmed past skipped items and positions that
// a range or a cut marker already covers, and cut into pieces at cut positions, with a
// cut marker (type 7, no entry flags) at each cut that has none. Every piece gets
// `entryFlags`; nothing is announced. 0; 13 when the text track cannot be started
// (nothing added); or the insertion's failure for a piece or a marker (those put in
// before it stay).
uint32_t ANPutRange(ANInstance *instance, const ANAnnoRecord &record, uint16_t entryFlags);

// 1 when a type-3 entry or a cut marker (type 7) covers `pos` (start <= pos < end),
// else 0; a null instance, a missing table or an empty list counts as not covered.
uint32_t ANPosInRangeOrMark(const ANInstance *instance, const ANPos *pos);

// 1 when a type-3 entry covers `pos`, else 0; as ANPosInRangeOrMark otherwise.
uint32_t ANPosInRange(const ANInstance *instance, const ANPos *pos);

#endif  // ANNO_RANGES_SPLIT_H
