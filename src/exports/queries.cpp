// The exports of queries: input events and finding annotations.
#include "queries/queries.h"
#include "store/check.h"

extern "C" AN_API uint32_t ANAnnoEvent(DAHandle doc, uint32_t event, uint16_t entry,
                                       const ANPos *pos) {
    ANInstance *instance = nullptr;
    // A null position or a missing state answers 0, with no error code.
    if (pos == nullptr || ANFindState(doc, &instance) != AN_OK) return 0;
    const uint32_t answer = ANDeliverEvent(instance, event, entry, *pos);
    // The check follows the delivery, which may change the hover entry and position.
    AN_CHECK_STATE(instance);
    return answer;
}

extern "C" AN_API uint32_t ANFindAnno(DAHandle doc, uint16_t flags, ANFindRecord *find) {
    // The record must declare exactly its expected size, and this is checked before the document
    // state is looked up.
    if (doc == nullptr || find == nullptr || find->size != ANFINDRECORD_SIZE) {
        return AN_ERR_BADARG;
    }
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    return ANFindIn(instance, flags, find);
}
