// Stepping through a document's content positions, as the chunker gives them.
#ifndef ANNO_POSITIONS_STEPPING_H
#define ANNO_POSITIONS_STEPPING_H

#include <cstdint>

#include "anno/anno.h"
#include "hosts/modules.h"

// The content position after `pos` in the chunker's item and character order. From a
// position in annotation text it is the anchor's content position (the chunker is not
// asked, and may be null). 0 and *next; 25 when the chunker cannot tell, or its answer
// would not move on inside an item; *next is then zeroed.
uint32_t ANNextContentPos(CHHandle chunker, const ANPos &pos, ANPos *next);

#endif  // ANNO_POSITIONS_STEPPING_H
