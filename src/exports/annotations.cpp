// The exports that fill and empty a document's annotation table: each checks its
// arguments, finds the document's state once and hands over to the operation.
#include "edits/edits.h"
#include "hosts/module_lock.h"
#include "store/check.h"
#include "store/store.h"

extern "C" AN_API uint32_t ANAddAnno(DAHandle doc, uint16_t type, const void *descriptor) {
    if (type < AN_TYPE_HILITE || type > AN_TYPE_CUTMARK || descriptor == nullptr) {
        return AN_ERR_BADARG;
    }
    // A descriptor is judged before the document is looked at.
    ANAnnoRecord record;
    uint16_t entryFlags = 0;
    uint32_t rc = ANNormaliseDescriptor(type, descriptor, &record, &entryFlags);
    if (rc != AN_OK) return rc;
    ANInstance *instance = nullptr;
    rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    rc = ANAddRecord(instance, type, &record, entryFlags);
    AN_CHECK_STATE(instance);
    return rc;
}

extern "C" AN_API uint32_t ANClearAnnos(DAHandle doc, uint16_t flags, uint32_t value) {
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    const uint32_t cleared = ANClearTagged(instance, flags, value);
    AN_CHECK_STATE(instance);
    return cleared;
}

extern "C" AN_API uint32_t ANClearUserData(DAHandle doc) {
    if (doc == nullptr) return AN_ERR_BADARG;
    // Through the module data itself, under its lock, rather than DAGetAnno.
    DARetrievedDoc retrieved = nullptr;
    const uint32_t rc = DARetrieveDocHandle(doc, &retrieved);
    if (rc != 0) return rc;
    ANModuleDataLock lock(retrieved);
    void **slots = lock.slots();
    if (slots == nullptr) return AN_OK;
    auto *instance = static_cast<ANInstance *>(slots[ANMOD_SLOT_ANNO]);
    if (instance == nullptr) return AN_OK;
    ANFreeUserData(instance);
    AN_CHECK_STATE(instance);
    return AN_OK;
}

extern "C" AN_API uint32_t ANCopyAnnos(DAHandle dest, DAHandle src) {
    ANInstance *source = nullptr;
    uint32_t rc = ANFindState(src, &source);
    if (rc != AN_OK) return rc;
    // Nothing to copy: the destination is not even looked at.
    if (source->entries == nullptr) return AN_OK;
    ANInstance *target = nullptr;
    rc = ANFindState(dest, &target);
    if (rc != AN_OK) return rc;
    // Onto itself the walk would meet the entries it inserts, and every annotation and
    // style is already there: the document stays as it is.
    if (target == source) return AN_OK;
    rc = ANCopyInto(target, source);
    AN_CHECK_STATE(target);
    return rc;
}

extern "C" AN_API uint32_t ANBuildAnnos(DAHandle doc) {
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    ANBuildAnnotations(instance);
    AN_CHECK_STATE(instance);
    return AN_OK;
}
