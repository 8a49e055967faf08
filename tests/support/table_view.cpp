/*
 * Reads a document's annotation state for tests and counts the library's live memory blocks. On
 * Windows the counts come from wrappers patched into anno.dll's import table on first use;
 * elsewhere the platform test layer supplies them. The views reach the instance through the
 * document's annotation slot and read its structures directly: ListEntries follows the entry
 * table's linked list, TableBytes copies the table's raw bytes, and LooseOverhangBits walks the
 * index tree. RuleBrokenWith breaks one index rule on purpose, asks the library's state check
 * which rule it reports, then restores the index and its node pool.
 */
#include "support/table_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "anno/host.h"
#include "anno/toolkit.h"
#include "store/check.h"
#include "store/index.h"
#include "store/instance.h"
#include "store/table.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <utility>

// On Windows the library takes its memory from the system itself. Its live blocks are
// counted by sending anno.dll's imports of the allocation functions (its import address
// table) through counting wrappers, so that only the library's blocks count.
namespace {
std::atomic<int64_t> gHeap{0}, gGlobal{0};
template <typename T>
T Counted(std::atomic<int64_t> &count, T block) {
    return count += block != nullptr, block;
}
LPVOID WINAPI HeapAllocCounted(HANDLE h, DWORD f, SIZE_T n) {
    return Counted(gHeap, HeapAlloc(h, f, n));
}
BOOL WINAPI HeapFreeCounted(HANDLE h, DWORD f, LPVOID b) {
    // The count drops before the real free, and only for a non-null block.
    return gHeap -= b != nullptr, HeapFree(h, f, b);
}
HGLOBAL WINAPI GlobalAllocCounted(UINT f, SIZE_T n) { return Counted(gGlobal, GlobalAlloc(f, n)); }
HGLOBAL WINAPI GlobalFreeCounted(HGLOBAL b) { return gGlobal -= b != nullptr, GlobalFree(b); }
bool CountLibraryBlocks() {
    // Without anno.dll loaded nothing is patched and both counts stay zero.
    auto *base = reinterpret_cast<BYTE *>(GetModuleHandleA("anno.dll"));
    if (base == nullptr) return false;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const DWORD imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    const std::pair<const char *, void *> wrappers[] = {
        {"HeapAlloc", reinterpret_cast<void *>(&HeapAllocCounted)},
        {"HeapFree", reinterpret_cast<void *>(&HeapFreeCounted)},
        {"GlobalAlloc", reinterpret_cast<void *>(&GlobalAllocCounted)},
        {"GlobalFree", reinterpret_cast<void *>(&GlobalFreeCounted)}};
    // The descriptor list ends at a zero Name; OriginalFirstThunk lists the import names in step
    // with FirstThunk's resolved addresses, so name and slot advance together.
    for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports); d->Name; ++d) {
        auto *name = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk);
        for (auto *slot = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
             name->u1.AddressOfData != 0; ++name, ++slot) {
            const auto *fn =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + name->u1.AddressOfData);
            for (const auto &[wanted, wrapper] : wrappers) {
                // Imports by ordinal carry no name to compare, so they are skipped.
                if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal) || std::strcmp(fn->Name, wanted))
                    continue;
                DWORD was = 0;
                // The import slot may be read-only, so it is made writable, patched, then given
                // back its old protection.
                VirtualProtect(&slot->u1.Function, sizeof(void *), PAGE_READWRITE, &was);
                slot->u1.Function = reinterpret_cast<ULONG_PTR>(wrapper);
                VirtualProtect(&slot->u1.Function, sizeof(void *), was, &was);
            }
        }
    }
    return true;
}
}  // namespace

namespace annotest {
int64_t HeapBlocks() {
    // The patch happens once, on the first call; blocks allocated before then are never counted.
    static const bool counting = CountLibraryBlocks();
    return counting ? gHeap.load() : 0;
}
// Calling HeapBlocks first makes sure the wrappers are in place before the global count is read.
int64_t GlobalBlocks() { return HeapBlocks(), gGlobal.load(); }
}  // namespace annotest
#else
#include "anno/winapi_test.h"
namespace annotest {
int64_t HeapBlocks() { return anwin::heapBlocks(); }
int64_t GlobalBlocks() { return anwin::globalBlocks(); }
}  // namespace annotest
#endif

namespace annotest {

namespace {

const ANInstance *InstanceOf(DAHandle doc) {
    return static_cast<const ANInstance *>(antk::annoSlot(doc));
}

const ANEntryTable *TableOf(DAHandle doc) {
    // A document with no annotation state has no instance and therefore no table.
    return InstanceOf(doc) ? InstanceOf(doc)->entries : nullptr;
}

}  // namespace

std::vector<Entry> ListEntries(DAHandle doc) {
    std::vector<Entry> out;
    const ANEntryTable *table = TableOf(doc);
    if (table == nullptr) return out;
    uint32_t steps = 0;
    // The step bound stops a cycle in the next links from looping forever, so at most capacity + 1
    // entries are listed.
    for (uint16_t i = table->first; i != AN_NONE && steps <= table->capacity;
         i = ANSlot(table, i).next, ++steps) {
        const ANEntry &e = ANSlot(table, i);
        Entry entry{i, e.type, (e.flags & ANENTRY_OWNS_USERDATA) != 0, e.record, {}};
        // Text is copied from the record's buffer by textLength units; a null buffer leaves the
        // text empty.
        if (e.type == AN_TYPE_TEXT && e.record.textBuffer != nullptr) {
            entry.text.assign(reinterpret_cast<const char16_t *>(e.record.textBuffer),
                              e.record.textLength);
        }
        out.push_back(entry);
    }
    return out;
}

bool HasTable(DAHandle doc) { return TableOf(doc) != nullptr; }

std::vector<uint64_t> KeptBlocks(DAHandle doc) {
    const ANInstance *in = InstanceOf(doc);
    return in ? std::vector<uint64_t>(in->orphans, in->orphans + in->orphanCount)
              : std::vector<uint64_t>{};
}

std::vector<uint8_t> TableBytes(DAHandle doc) {
    const ANEntryTable *table = TableOf(doc);
    if (table == nullptr) return {};
    const auto *bytes = reinterpret_cast<const uint8_t *>(table);
    // The copy spans ANTableBytes(capacity), unused slots included, so any write anywhere in the
    // table shows up in a comparison.
    return std::vector<uint8_t>(bytes, bytes + ANTableBytes(table->capacity));
}

uint16_t HoverEntry(DAHandle doc, ANPos *pos) {
    const ANInstance *in = InstanceOf(doc);
    *pos = in != nullptr ? in->hoverPos : ANPos{};
    return in != nullptr ? in->hoverEntry : AN_NONE;
}

uint32_t BuildCursor(DAHandle doc) { return InstanceOf(doc) ? InstanceOf(doc)->buildCursor : 0; }

std::string DocumentRulesBroken(DAHandle doc) {
    const char *broken = ANBrokenStateRule(InstanceOf(doc));
    return broken == nullptr ? std::string() : broken;
}

uint32_t LooseOverhangBits(DAHandle doc) {
    const ANInstance *in = InstanceOf(doc);
    if (in == nullptr || in->index == nullptr) return 0;
    const ANEntryIndex &x = *in->index;
    const ANEntryTable *t = in->entries;
    uint32_t loose = 0;
    // A depth-first walk driven by an explicit stack, starting at the root.
    std::vector<uint16_t> pending{x.root};
    while (!pending.empty()) {
        const ANIndexNode &node = x.nodes[pending.back()];
        pending.pop_back();
        // Each adjacent pair is compared: in a leaf, entry i's end against entry i + 1's start; in
        // an inner node, child i's farthest[0] against child i + 1's first. A pair counts when its
        // overhang bit is set although the end comes before the next start.
        for (uint32_t i = 0; i + 1 < node.count; ++i) {
            ANPos end{}, next{};
            if (node.height == 0) {
                end = ANSlot(t, node.items[i]).record.end;
                next = ANSlot(t, node.items[i + 1]).record.start;
            } else {
                end = x.nodes[node.items[i]].farthest[0];
                next = x.nodes[node.items[i + 1]].first;
            }
            loose += ANOverhangs(node, i) && ANPosBefore(end, next) ? 1 : 0;
        }
        // Only inner nodes push their children, so leaves end the descent.
        if (node.height != 0) pending.insert(pending.end(), node.items, node.items + node.count);
    }
    return loose;
}

std::string RuleBrokenWith(DAHandle doc, StateFault fault, uint32_t which) {
    auto *in = const_cast<ANInstance *>(InstanceOf(doc));
    if (in == nullptr || in->index == nullptr) return "no index";
    ANEntryIndex &x = *in->index;
    ANIndexNode &root = x.nodes[x.root];
    if (root.height == 0) return "an index of one level";
    ANIndexNode &child = x.nodes[root.items[0]];
    // Snapshots of the index and its whole node pool are taken before anything is broken, so both
    // can be written back once the check has run.
    const ANEntryIndex index = x;
    const std::vector<ANIndexNode> pool(x.nodes, x.nodes + x.nodeCapacity);
    ANIndexNode *leaf = &root;
    while (leaf->height != 0) leaf = &x.nodes[leaf->items[0]];
    switch (fault) {
        case StateFault::EmptyChild:
            child.count = 0;
            break;
        case StateFault::FreeCount:
            x.freeCount++;
            break;
        case StateFault::ReachCursor: {
            // which selects both cursor indices, so which 3 picks reach[1][1]; the cursor keeps
            // the current stamp but gets an empty position and AN_NONE.
            auto &cursor = x.reach[which / 2][which % 2];
            cursor = {ANPos{}, x.stamp, AN_NONE};
            break;
        }
        case StateFault::Farthest:
            root.farthest[which] = ANPos{};
            break;
        case StateFault::GroupEnd:
            (which == 0 ? root : *leaf).groupEnds[0] = 0;
            break;
        case StateFault::BlockKey:
            // Makes the first block key one more than the first key.
            root.blockKeys[0] = root.keys[0] + 1;
            break;
        case StateFault::KeyPastItems: {
            // A node with room past its items: the root, or else the first of its children
            // that has some.
            ANIndexNode *roomy = &root;
            // When the root is full, its children are tried in order until one has room.
            for (uint32_t i = 0; roomy->count == ANINDEX_NODE_ITEMS && i < root.count; ++i) {
                roomy = &x.nodes[root.items[i]];
            }
            if (roomy->count == ANINDEX_NODE_ITEMS) return "no node with room";
            // Writes 0 into the first key slot past the node's items.
            roomy->keys[roomy->count] = 0;
            break;
        }
        case StateFault::Overhang:
            for (uint32_t &word : (which == 0 ? root : *leaf).overhang) word = 0;
            break;
        case StateFault::TextBits:
            for (uint32_t &word : (which == 0 ? root : *leaf).textItems)
                word = which == 2 ? ~0u : 0;
            break;
        case StateFault::TextCursor:
            // The text cursor is stamped as current, yet marks nothing before or first while its
            // past field names the table's first entry.
            x.textStamp = x.stamp;
            x.textBefore = x.textFirst = AN_NONE;
            x.textPast = in->entries->first;
            break;
    }
    const char *broken = ANBrokenStateRule(in);
    // The index is written back first, which restores its node pointer, and the saved nodes are
    // then copied into that pool.
    x = index;
    std::copy(pool.begin(), pool.end(), x.nodes);
    return broken == nullptr ? std::string() : broken;
}

std::u16string AnchorText(const std::vector<Entry> &list, const ANPos &anchor,
                          char16_t placeholder) {
    std::u16string text;
    for (const Entry &e : list) {
        // Only entries anchored at the same item and subitem contribute, in list order; text index
        // is not compared.
        if (e.record.start.itemId != anchor.itemId || e.record.start.subItemId != anchor.subItemId)
            continue;
        if (e.type == AN_TYPE_TEXT) text += e.text;
        if (e.type == AN_TYPE_PLACEHOLDER) text += placeholder;
    }
    return text;
}

uint64_t NewHeapBlock(size_t bytes) {
    void *block = HeapAlloc(GetProcessHeap(), 0, bytes);
#if defined(_WIN32)
    // A block made here counts as the library's, because the library may free it through the
    // counting HeapFree wrapper.
    gHeap += block != nullptr;  // the library may free it
#endif
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
}

void FreeHeapBlock(uint64_t block) {
#if defined(_WIN32)
    gHeap -= block != 0;
#endif
    // NOLINTNEXTLINE(performance-no-int-to-ptr): userData holds the block
    HeapFree(GetProcessHeap(), 0, reinterpret_cast<void *>(static_cast<uintptr_t>(block)));
}

std::string PosText(const ANPos &pos) {
    // A position with no subitem prints "-", so item 6 with no subitem, kind 0 and index 0 reads
    // "(6, -, 0, 0)".
    char sub[16] = "-";
    if (pos.subItemId != ANPOS_NOSUBITEM) std::snprintf(sub, sizeof sub, "%u", pos.subItemId);
    char out[64];
    std::snprintf(out, sizeof out, "(%u, %s, %u, %u)", pos.itemId, sub, pos.kind, pos.textIndex);
    return out;
}

void HookContentReads(const std::function<void(ContentPiece &)> &edit) {
    // An empty function removes the hook.
    if (!edit) return antk::setContentReadHook(nullptr);
    antk::setContentReadHook([edit](CAReadRecord *r) {
        auto *buffer = static_cast<unsigned char *>(r->buffer);
        // The edit receives copies of the record's fields along with the raw buffer pointer.
        ContentPiece p{r->type, r->flags, r->room, r->charCount, r->charSet, r->written, buffer};
        edit(p);
    });
}

}  // namespace annotest
