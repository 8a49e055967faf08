// Stepping through the positions of a document's annotation text, and through all its
// positions: content and annotation text merged in position order.
#ifndef ANNO_STORE_STEPPING_H
#define ANNO_STORE_STEPPING_H

#include <cstdint>

#include "anno/anno.h"
#include "store/instance.h"

// The next position of annotation text after `pos`: the next unit of the text at pos's
// own anchor, else the first unit of the next anchor with text. 0 and *next, or 25
// when there is none (no table, no text).
uint32_t ANNextTextPos(const ANInstance *instance, const ANPos &pos, ANPos *next);

// The next position of the merged walk after `pos`: the next unit of pos's own
// annotation text, else the nearer of the next anchor's text and the next content
// position. A walk never turns back or stands still: 25 when no position follows, or
// when the chunker's answer would not move on. A null `instance` (a document without
// annotation state) has no annotation text, and only the step from annotation text to
// its anchor's content is known.
uint32_t ANNextMergedPos(const ANInstance *instance, const ANPos &pos, ANPos *next);

#endif  // ANNO_STORE_STEPPING_H
