// Binding a document: making and freeing its annotation state, and its callback.
#include "hosts/heap.h"
#include "hosts/module_lock.h"
#include "queries/queries.h"
#include "store/index.h"
#include "store/instance.h"
#include "store/table.h"
#include "styles/styles.h"

namespace {

// Frees everything an annotation state owns, then the state itself.
void ANFreeInstance(ANInstance *instance) {
    // Each owned part is released before the state block, and entries and styles are nulled so
    // nothing can reach a freed table through the state.
    ANFreeTable(instance->entries);
    instance->entries = nullptr;
    ANFreeIndex(instance);
    ANReleaseMapping(instance);
    ANFreeStyleTable(instance->styles);
    instance->styles = nullptr;
    ANHeapFree(instance->orphans);  // the blocks themselves only ANClearUserData frees
    ANHeapFree(instance);
}

}  // namespace

extern "C" AN_API uint32_t ANInit(DAHandle doc, ANStyleTable *globalStyles, ANCallback callback,
                                  void *callbackData) {
    // A null document, or one without a chunker, gets no state and still reports success.
    if (doc == nullptr) return AN_OK;
    CHHandle chunker = nullptr;
    uint32_t rc = DAGetHChunker(doc, &chunker);
    if (rc != 0) return rc;
    if (chunker == nullptr) return AN_OK;

    auto *instance = ANHeapNew<ANInstance>();
    if (instance == nullptr) return AN_ERR_NOMEM;
    instance->chunker = chunker;
    instance->globalStyles = globalStyles;
    instance->callback = callback;
    instance->callbackData = callbackData;
    // The hover is reset, and every cached character map is marked as holding no chunk, before the
    // state is published.
    ANResetHover(instance);
    for (ANCharMap &map : instance->mapCache) map.chunk = ANMAP_NO_CHUNK;
    instance->styles = ANNewStyleTable();  // stays null when out of memory

    DARetrievedDoc retrieved = nullptr;
    rc = DARetrieveDocHandle(doc, &retrieved);
    // The state is not stored yet, so it is freed here.
    if (rc != 0) {
        ANFreeInstance(instance);
        return rc;
    }

    uint32_t option = 0;
    // The option starts at 0, so unless the call sets the bit, the OS character set is used.
    DAGetOption(retrieved, ANMOD_OPTION_CHARSET, 0, &option);
    instance->charSet =
        (option & ANMOD_OPTION_CHARSET_BIT) != 0 ? ANMOD_CHARSET_WIDE : UTGetOSCharSet();

    // The lock's destructor unlocks on every return below, including the early success return.
    ANModuleDataLock lock(retrieved);
    if (lock.slots() != nullptr) {
        lock.slots()[ANMOD_SLOT_ANNO] = instance;
        return AN_OK;
    }
    DADestroyModuleData(retrieved);
    ANFreeInstance(instance);
    // A lock that succeeds without module data leaves the state nowhere to live.
    return lock.ok() ? AN_ERR_NOSTATE : lock.result();
}

extern "C" AN_API uint32_t ANDeInit(DAHandle doc) {
    // Unlike ANInit, a null document is an argument error here.
    if (doc == nullptr) return AN_ERR_BADARG;
    DARetrievedDoc retrieved = nullptr;
    const uint32_t rc = DARetrieveDocHandle(doc, &retrieved);
    if (rc != 0) return rc;
    ANModuleDataLock lock(retrieved);
    if (!lock.ok()) return lock.result();
    void **slots = lock.slots();
    // With no slot or an empty slot, there is nothing bound, so a second ANDeInit also succeeds.
    if (slots == nullptr || slots[ANMOD_SLOT_ANNO] == nullptr) return AN_OK;
    ANFreeInstance(static_cast<ANInstance *>(slots[ANMOD_SLOT_ANNO]));
    // The slot is cleared so later lookups find no freed state.
    slots[ANMOD_SLOT_ANNO] = nullptr;
    return AN_OK;
}

extern "C" AN_API uint32_t ANSetCallback(DAHandle doc, ANCallback callback, void *callbackData) {
    ANInstance *instance = nullptr;
    const uint32_t rc = ANFindState(doc, &instance);
    if (rc != AN_OK) return rc;
    // The callback and its data are replaced together.
    instance->callback = callback;
    instance->callbackData = callbackData;
    return AN_OK;
}
