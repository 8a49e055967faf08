// Filling a document's annotation table: adding one annotation from a caller's
// descriptor, building highlights from the document's own ranges, and copying another
// document's annotations and styles.
#ifndef ANNO_EDITS_EDITS_H
#define ANNO_EDITS_EDITS_H

#include <cstdint>

#include "anno/anno.h"
#include "store/instance.h"

// Normalises the caller's descriptor of an annotation of `type` (1 to 7) into `record`
// (all other fields zero) and the entry flags its entry is to get (it owns a caller's
// userData block for types 1, 3 and 5). 15 for a size the type does not take, or type-5
// text that is null with a length.
uint32_t ANNormaliseDescriptor(uint16_t type, const void *descriptor, ANAnnoRecord *record,
                               uint16_t *entryFlags);

// Adds a normalised record of `type` (1 to 7): orders start and end, derives the end of
// point types, fits a range (type 3) to the document and inserts the entry; then the
// callback hears notification 1 with a copy of the record as ordered (for type 5 still
// pointing at the caller's text). `record` may be changed (start and end swapped).
// 0, 15 for annotation text whose one step would wrap round, or the failure of range
// fitting or insertion (nothing is announced then).
uint32_t ANAddRecord(ANInstance *instance, uint16_t type, ANAnnoRecord *record,
                     uint16_t entryFlags);

// Examines the document's ranges numbered from the build cursor on, each once, and adds
// a fixed-style highlight for each range it can read; their results are not reported.
void ANBuildAnnotations(ANInstance *instance);

// Copies every annotation and per-document style of `source` into `target` (two
// different documents with a table in the source). The destination's text at an anchor
// where both have text stays first. 0, or 13 when the memory to plan the copy is missing
// (nothing copied); an entry that cannot be inserted is missing from the copy.
uint32_t ANCopyInto(ANInstance *target, const ANInstance *source);

#endif  // ANNO_EDITS_EDITS_H
