// The exports over positions: their order, stepping through a document, and mapping
// positions to character ordinals.
#include "positions/order.h"
#include "positions/stepping.h"
#include "queries/queries.h"
#include "store/stepping.h"

extern "C" AN_API int16_t ANCompPos(const ANPos *a, const ANPos *b) { return ANComparePos(*a, *b); }

extern "C" AN_API uint32_t ANIsAnnoTextPos(const ANPos *pos) {
    return pos->kind == ANPOS_ANNOTEXT ? 1 : 0;
}

extern "C" AN_API uint32_t ANNextChunkerPos(DAHandle doc, const ANPos *pos, ANPos *next) {
    if (pos == nullptr || next == nullptr) return AN_ERR_BADARG;
    // The step out of annotation text needs neither the chunker nor the state.
    if (pos->kind == ANPOS_ANNOTEXT) return ANNextContentPos(nullptr, *pos, next);
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) {
        *next = ANPos{};
        return rc;
    }
    return ANNextContentPos(instance->chunker, *pos, next);
}

extern "C" AN_API uint32_t ANNextAnnoTextPos(DAHandle doc, const ANPos *pos, ANPos *next) {
    if (pos == nullptr || next == nullptr) return AN_ERR_BADARG;
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    return ANNextTextPos(instance, *pos, next);
}

extern "C" AN_API uint32_t ANNextPos(DAHandle doc, const ANPos *pos, ANPos *next) {
    if (pos == nullptr || next == nullptr) return AN_ERR_NOTFOUND;
    // Without a state the walk still steps out of annotation text.
    ANInstance *instance = nullptr;
    ANFindState(doc, &instance);
    return ANNextMergedPos(instance, *pos, next);
}

extern "C" AN_API uint32_t ANMapPosition(DAHandle doc, ANMapRecord *map) {
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    if (map == nullptr || map->size != ANMAPRECORD_SIZE) return AN_ERR_BADARG;
    return ANMapPos(instance, map);
}
