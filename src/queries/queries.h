// The queries over a document's annotation state: input events, finding an annotation,
// and mapping between positions and character ordinals.
#ifndef ANNO_QUERIES_QUERIES_H
#define ANNO_QUERIES_QUERIES_H

#include <cstdint>

#include "anno/anno.h"
#include "store/instance.h"

// Delivers `event` at `pos` to the annotations there (click-like events to every one
// under it; ANEVENT_MOVE as leave and enter against the last move, with `entry` the
// slot now under the pointer or AN_NONE). Returns the OR of the callbacks' answers; 0
// without a table or for a slot that holds no annotation.
uint32_t ANDeliverEvent(ANInstance *instance, uint32_t event, uint16_t entry, const ANPos &pos);

// Finds one annotation as `find` asks (its size already checked) and writes what was
// found into it. 0, or 25 when nothing matches, the document has no table or the mode
// names no kind of search.
uint32_t ANFindIn(const ANInstance *instance, uint16_t flags, ANFindRecord *find);

// Maps between a character ordinal and a position as `map` asks (its size already
// checked); the results of ANMapPosition.
uint32_t ANMapPos(ANInstance *instance, ANMapRecord *map);

// Frees the cached character maps and closes the content the mapping opened.
void ANReleaseMapping(ANInstance *instance);

#endif  // ANNO_QUERIES_QUERIES_H
