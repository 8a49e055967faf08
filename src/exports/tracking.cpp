// The exports of tracking: display tracking records and annotation text tracks.
#include "tracking/text_track.h"
#include "tracking/track.h"

extern "C" AN_API uint32_t ANStartAnnoTrack(DAHandle doc, const ANPos *start, ANTrackInfo *track) {
    if (start == nullptr || track == nullptr) return ANTRACK_NONE;
    ANInstance *instance = nullptr;
    if (ANFindState(doc, &instance) != AN_OK) return ANTRACK_NONE;
    return ANStartTrack(instance, *start, track);
}

extern "C" AN_API uint32_t ANEndAnnoTrack(DAHandle, ANTrackInfo *) { return 0; }

extern "C" AN_API uint32_t ANTrackAnno(DAHandle doc, const ANPos *pos, ANTrackInfo *track) {
    if (doc == nullptr || pos == nullptr || track == nullptr) return 0;
    // Only whether a state came back counts, not what the lookup reported.
    void *state = nullptr;
    DAGetAnno(doc, &state);
    if (state == nullptr) return 0;
    return ANTrackAt(static_cast<const ANInstance *>(state), *pos, track);
}

extern "C" AN_API uint32_t ANStartAnnoTextTrack(DAHandle, ANAnnoTextTrack *track) {
    if (track == nullptr) return AN_ERR_BADARG;
    return ANStartTextTrack(track);
}

extern "C" AN_API uint32_t ANEndAnnoTextTrack(DAHandle, ANAnnoTextTrack *track) {
    if (track != nullptr) ANEndTextTrack(track);
    return AN_OK;
}

extern "C" AN_API uint32_t ANGetAnnoText(DAHandle doc, ANAnnoTextTrack *track, const ANPos *pos,
                                         uint16_t *unit) {
    if (doc == nullptr) return AN_ERR_BADARG;
    // A track that was never started, or was ended, has no list to read or fill.
    if (track == nullptr || track->segs == nullptr || pos == nullptr || unit == nullptr) {
        return AN_ERR_BADARG;
    }
    // Along an anchor's text the cache answers; the state is looked for only to fill it.
    if (ANTextCached(*track, *pos)) return ANReadCachedUnit(*track, *pos, unit);
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    return ANReadTextUnit(instance, track, *pos, unit);
}
