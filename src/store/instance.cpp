// Finding a document's annotation state, and what every operation on it shares: the
// notification callback and the hover state of move events.
#include "store/instance.h"

uint32_t ANFindState(DAHandle doc, ANInstance **instance) {
    *instance = nullptr;
    if (doc == nullptr) return AN_ERR_BADARG;
    void *state = nullptr;
    const uint32_t rc = DAGetAnno(doc, &state);
    if (rc != 0) return rc;
    if (state == nullptr) return AN_ERR_NOSTATE;
    *instance = static_cast<ANInstance *>(state);
    return AN_OK;
}

uint32_t ANNotify(const ANInstance *instance, uint16_t code, uint16_t detail, void *record) {
    if (instance->callback == nullptr) return 0;
    return instance->callback(code, detail, record, instance->callbackData);
}

void ANResetHover(ANInstance *instance) {
    instance->hoverEntry = AN_NONE;
    instance->hoverPos.itemId = ANPOS_NOSUBITEM;
    instance->hoverPos.subItemId = ANPOS_NOSUBITEM;
}
