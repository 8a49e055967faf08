// Display tracking: what the annotations covering each position of an ascending walk
// are, told to the caller's tracking record position by position.
#ifndef ANNO_TRACKING_TRACK_H
#define ANNO_TRACKING_TRACK_H

#include <cstdint>

#include "anno/anno.h"
#include "store/instance.h"

// Starts `track` at `start`: ANTRACK_ACTIVE with its cursor on the first entry not
// wholly before `start`, ANTRACK_NOMORE when every entry is, ANTRACK_NONE without
// entries. The range and style outputs are cleared; markActive is the caller's.
uint32_t ANStartTrack(const ANInstance *instance, const ANPos &start, ANTrackInfo *track);

// The tracking bits of the annotations covering `pos`, which must not sort before the
// position of the previous call, with their outputs in `track`. Between change points
// the answer is 0 at the cost of one comparison; what covered the previous full call's
// position is reported once more.
uint32_t ANTrackAt(const ANInstance *instance, const ANPos &pos, ANTrackInfo *track);

#endif  // ANNO_TRACKING_TRACK_H
