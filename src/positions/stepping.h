// Stepping through a document's content positions, as the chunker gives them.
#ifndef ANNO_POSITIONS_STEPPING_H
#define ANNO_POSITIONS_STEPPING_H

#include <cstdint>

#include "anno/anno.h"
#include "hosts/modules.h"

// What the chunker said lately of items and of content steps, kept while one library
// call fits a range: that walk asks about the same item at every position it examines
// and steps over the same positions more than once, and the host's document does not
// change while the library runs. Only answers are kept: a question the chunker failed
// is asked again, as it would be without the memo. A new memo holds nothing.
struct ANChunkMemo {
    static constexpr uint32_t kItems = 4;
    static constexpr uint32_t kSteps = 16;
    struct Item {
        uint32_t itemId;
        CHItemInfo info;
    };
    struct Step {
        ANPos from;
        ANPos to;
    };
    Item items[kItems];
    Step steps[kSteps];
    uint32_t itemCount = 0;  // entries held
    uint32_t itemNext = 0;   // the one replaced next
    uint32_t stepCount = 0;
    uint32_t stepNext = 0;
    // The walk's own steps (content and annotation text merged), which the walks that fit
    // a range take again over the same positions; kept and read by the range walks, for
    // which adding a range's pieces and markers adds no annotation text and so changes
    // no step. A step is kept in the place its position picks, over the one there.
    static constexpr uint32_t kWalked = 32;
    Step walked[kWalked];
    uint32_t walkedHeld = 0;  // bit i: walked[i] holds a step
    // Content steps the chunker answered only in part, failing on the way: a walk's step
    // taken while this grew is not kept.
    uint32_t partial = 0;
};

// CHGetItem of class 0 (an item) for `itemId`, through `memo` when it is not null.
uint32_t ANGetItemInfo(CHHandle chunker, ANChunkMemo *memo, uint32_t itemId, CHItemInfo *info);

// The content position after `pos` in the chunker's item and character order. From a
// position in annotation text it is the anchor's content position (the chunker is not
// asked, and may be null). 0 and *next; 25 when the chunker cannot tell, or its answer
// would not move on inside an item; *next is then zeroed.
uint32_t ANNextContentPos(CHHandle chunker, const ANPos &pos, ANPos *next);
// The same, asking through `memo` when it is not null.
uint32_t ANNextContentPos(CHHandle chunker, ANChunkMemo *memo, const ANPos &pos, ANPos *next);

#endif  // ANNO_POSITIONS_STEPPING_H
