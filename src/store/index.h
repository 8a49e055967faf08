// The lookup index of a document's annotation table: a B+ tree over the ordered list,
// kept current by the list functions on every change, so that finding an entry's
// place, the coverage tests, the text step and finding take logarithmic time instead
// of a walk from the head of the list.
//
// The leaves hold slot indices in list order; every node keeps the start of its first
// entry, the number of text entries below it and, for each reach class, the end that sorts last
// among its entries of that class, and beside each item the itemId of its first start and
// whether it may reach past the next item's first start, so that a search mostly reads
// nodes, not slots.
// Searches by start read the starts from the table, so they rely on the ordered list
// being in document order of `start` whenever a search runs, which every table
// operation restores before it asks.
//
// The index is a cache beside the table, never a second source of truth. It is kept
// only for tables of at least ANINDEX_MIN_ENTRIES entries; smaller tables, and any
// table whose index cannot be allocated, are walked from the head as before, with the
// same results. A change the index cannot follow for want of memory drops it; it is
// built again from the list when next asked for.
#ifndef ANNO_STORE_INDEX_H
#define ANNO_STORE_INDEX_H

#include <cstddef>
#include <cstdint>

#include "anno/anno.h"
#include "positions/order.h"
#include "store/instance.h"
#include "store/table.h"

// Below this many entries a walk from the head is as quick as a search, and no index
// memory is spent. The fuzz build lowers it so that small generated tables are indexed
// and every indexed search is held against the brute-force readings.
#ifndef ANNO_INDEX_MIN_ENTRIES
#define ANNO_INDEX_MIN_ENTRIES 256
#endif
constexpr uint16_t ANINDEX_MIN_ENTRIES = ANNO_INDEX_MIN_ENTRIES;
static_assert(ANINDEX_MIN_ENTRIES >= 1, "an empty table has nothing to index");

// Slots of a leaf, children of an inner node. The fuzz build makes nodes small, so that
// its small tables split and join nodes on every level.
#ifndef ANNO_INDEX_NODE_ITEMS
#define ANNO_INDEX_NODE_ITEMS 64
#endif
constexpr uint32_t ANINDEX_NODE_ITEMS = ANNO_INDEX_NODE_ITEMS;
static_assert(ANINDEX_NODE_ITEMS >= 8 && ANINDEX_NODE_ITEMS % 8 == 0, "nodes of 8k items");
// Items per group of a node, whose ends a search tests at once. The fuzz build makes
// groups small too, so that its small nodes have several.
#ifndef ANNO_INDEX_GROUP_ITEMS
#define ANNO_INDEX_GROUP_ITEMS 8
#endif
constexpr uint32_t ANINDEX_GROUP_ITEMS = ANNO_INDEX_GROUP_ITEMS;
static_assert(ANINDEX_GROUP_ITEMS >= 1 && ANINDEX_NODE_ITEMS % ANINDEX_GROUP_ITEMS == 0,
              "nodes of whole groups");
// Keys per block of a node's keys, and the key of the places past its items.
constexpr uint32_t ANINDEX_KEY_BLOCK = 8;
constexpr uint32_t ANINDEX_NO_KEY = UINT32_MAX;
constexpr uint32_t ANINDEX_DIRTY_SLOTS = 16;
constexpr uint16_t ANINDEX_ALL_DIRTY = 0xFFFF;

// The entries a reach search considers.
enum class ANReach : uint8_t {
    All,    // every entry
    Cover,  // ranges and cut markers
    Range,  // ranges
};
constexpr uint32_t ANREACH_CLASSES = 3;

// Whether entries of `type` belong to reach class `reach` (an ANReach as a number).
inline bool ANInReach(uint16_t type, uint32_t reach) {
    switch (static_cast<ANReach>(reach)) {
        case ANReach::All:
            return true;
        case ANReach::Cover:
            return type == AN_TYPE_RANGE || type == AN_TYPE_CUTMARK;
        default:
            return type == AN_TYPE_RANGE;
    }
}

struct ANIndexNode {
    uint16_t parent;   // AN_NONE at the root; the next free node in the free chain
    uint16_t count;    // items in use
    uint16_t texts;    // text entries (types 5, 6) in the subtree
    uint16_t height;   // 0 for a leaf
    uint16_t reached;  // bit c set when the subtree has entries of reach class c
    uint16_t reserved;
    ANPos first;                      // the start of the subtree's first entry, when it has one
    ANPos farthest[ANREACH_CLASSES];  // per class with entries, the end that sorts last among them
    // Bit i clear: every entry below item i ends before the first start below item i + 1,
    // so that a reach search for a position at or after that start passes over item i
    // without opening it. A set bit tells nothing; a bit is set whenever it cannot be
    // told cheaply, and a recount of the node makes every bit exact again.
    uint32_t overhang[(ANINDEX_NODE_ITEMS + 31) / 32];
    // Bit i set: item i may hold a text entry (the slot is of type 5 or 6, or the child
    // counts some); clear: it holds none, so that a search for text passes over it without
    // opening it. A leaf's bits are exact; a bit of an inner node may stay set after its
    // child's last text entry goes, until the node is recounted.
    uint32_t textItems[(ANINDEX_NODE_ITEMS + 31) / 32];
    // Per group of ANINDEX_GROUP_ITEMS items, at least the largest itemId of their ends
    // (the slots' ends, or the children's farthest), so that a reach search passes over
    // groups that end before its position without opening their slots or children. An
    // item put in or taken out only ever raises a group's figure; a recount of the node
    // makes it exact again.
    uint32_t groupEnds[ANINDEX_NODE_ITEMS / ANINDEX_GROUP_ITEMS];
    // keys[8 b] for every block b of eight keys, side by side, so that a search by start
    // compares them at once and then reads the one block of keys it needs.
    uint32_t blockKeys[ANINDEX_NODE_ITEMS / ANINDEX_KEY_BLOCK];
    uint16_t items[ANINDEX_NODE_ITEMS];  // slots in list order (leaf), or child nodes
    // Per item, the itemId of its first start (the slot's start, or the child's
    // `first`), so that searching by start mostly reads the node, not the slots and
    // children at random places; only items with the itemId searched for are opened.
    // Past `count` every key is ANINDEX_NO_KEY, which no search counts as below its own.
    uint32_t keys[ANINDEX_NODE_ITEMS];
};
static_assert(ANINDEX_NODE_ITEMS <= 64, "a node's overhang bits fit in 64 bits");

// Whether the overhang bit of item `i` of `node` is set: the item may reach the next one.
inline bool ANOverhangs(const ANIndexNode &node, uint32_t i) {
    return (node.overhang[i / 32] >> (i % 32) & 1u) != 0;
}
// Whether the text bit of item `i` of `node` is set: the item may hold a text entry.
inline bool ANMayHoldText(const ANIndexNode &node, uint32_t i) {
    return (node.textItems[i / 32] >> (i % 32) & 1u) != 0;
}
static_assert(ANINDEX_NODE_ITEMS % ANINDEX_KEY_BLOCK == 0, "nodes of whole key blocks");
static_assert(sizeof(ANIndexNode) == 76 + 8 * ((ANINDEX_NODE_ITEMS + 31) / 32) +
                                         6 * ANINDEX_NODE_ITEMS +
                                         4 * (ANINDEX_NODE_ITEMS / ANINDEX_GROUP_ITEMS) +
                                         4 * (ANINDEX_NODE_ITEMS / ANINDEX_KEY_BLOCK),
              "ANIndexNode is packed");

struct ANEntryIndex {
    ANIndexNode *nodes;     // node pool
    uint16_t *leafOf;       // per slot, the leaf holding it, AN_NONE for none
    uint32_t nodeCapacity;  // nodes the pool has room for
    uint32_t slotCapacity;  // slots leafOf has room for
    uint32_t stamp;         // changes with every change of the indexed list
    uint32_t freeCount;     // nodes in the free chain
    uint16_t root;
    uint16_t freeNodes;  // chain of free nodes, AN_NONE when empty
    // Slots whose extent changed in place since the aggregates were last brought up to
    // date, or ANINDEX_ALL_DIRTY when more did than the array holds.
    uint16_t dirtyCount;
    uint16_t dirty[ANINDEX_DIRTY_SLOTS];
    // The text step's cursor: for `textStamp`, the first text entry whose anchor sorts
    // at or after the anchor last asked about, the text entry before it, and the first
    // text entry whose anchor sorts after the first one's.
    uint16_t textBefore, textFirst, textPast;
    // Where the last search by start found its slot in a leaf, so that linking an entry
    // right after that slot need not look for it; checked against the leaf before use.
    uint16_t foundSlot;
    uint32_t foundAt;
    uint32_t textStamp;
    // The text step's answer for content positions, for `aheadStamp`: every content
    // position whose anchor's place (ANAnchorKey) is from `aheadLow` up to `aheadHigh`
    // (not included) has `ahead` as its next annotation-text position, the first unit of
    // the text at place `aheadHigh`; none when `aheadHigh` is UINT64_MAX and `ahead` is
    // unused. A walk in position order reads it at each position instead of asking the
    // text cursor.
    uint64_t aheadLow, aheadHigh;
    ANPos ahead;
    uint32_t aheadStamp;
    // The reach searches' cursors, per class and strictness: for `stamp`, the answer for
    // `pos` (the first entry of the class reaching it), from which a search for a later
    // position can go on, since no entry before it reaches that either.
    struct {
        ANPos pos;
        uint32_t stamp;
        uint16_t answer;
    } reach[ANREACH_CLASSES][2];
};

// The index of the instance's table, built or brought up to date; null when the table
// is absent or small, or when the index cannot be allocated (the caller then walks the
// list). Allocates only through the process heap; a failed allocation frees the index
// and changes nothing else. The instance is taken as const because the index is a
// cache of its table: bringing it up to date changes no result of any operation.
ANEntryIndex *ANCurrentIndex(const ANInstance *instance);
// The same, for the hot paths: the index as it is when nothing waits to be done.
inline ANEntryIndex *ANReadyIndex(const ANInstance *instance) {
    ANEntryIndex *index = instance->index;
    const ANEntryTable *table = instance->entries;
    if (index != nullptr && index->dirtyCount == 0 && table != nullptr &&
        table->count >= ANINDEX_MIN_ENTRIES) {
        return index;
    }
    return ANCurrentIndex(instance);
}

// Told by the list functions of the store, and only by them:
// `slot`, filled in, was linked into the ordered list right after `after` (AN_NONE: at
// its front).
void ANIndexLinked(ANInstance *instance, uint16_t slot, uint16_t after);
// `slot` is about to be unlinked from the ordered list.
void ANIndexUnlinking(ANInstance *instance, uint16_t slot);
// The start or end of the listed `slot` is about to change in place.
void ANIndexExtentChanging(ANInstance *instance, uint16_t slot);
// Frees the index (with the table, and by ANDeInit).
void ANFreeIndex(ANInstance *instance);
// Bytes the index of `instance` holds, 0 without one.
inline size_t ANIndexBytes(const ANInstance *instance) {
    const ANEntryIndex *index = instance->index;
    if (index == nullptr) return 0;
    return sizeof(ANEntryIndex) + sizeof(ANIndexNode) * index->nodeCapacity +
           sizeof(uint16_t) * index->slotCapacity;
}

// ---- Searches: through the index, or along the list without one -----------------

// The last entry in list order whose start sorts at or before `pos` (`inclusive`) or
// before it; AN_NONE when there is none.
uint16_t ANLastStartingBefore(const ANInstance *instance, const ANPos &pos, bool inclusive);

// The first entry after `after` (AN_NONE: from the head of the list) among those of
// `reach` whose end sorts at or after `pos` (`strictly`: after it); AN_NONE when there is
// none. Since no entry ends before it starts, the entries passed over end before `pos`
// (at or before it) and every entry not passed that starts after `pos` qualifies.
uint16_t ANNextReaching(const ANInstance *instance, uint16_t after, const ANPos &pos, ANReach reach,
                        bool strictly);

// The first entry from the head of the list that is not wholly before `pos` (it
// starts after `pos` or ends at or after it), as ANNextEntryNotBefore finds it from
// the head; AN_NONE when there is none.
inline uint16_t ANFirstEntryNotBefore(const ANInstance *instance, const ANPos &pos) {
    return ANNextReaching(instance, AN_NONE, pos, ANReach::All, false);
}

// The first entry in list order whose start has the same plain anchor as `pos`
// (itemId and subItemId equal), or AN_NONE. A walk reading the text of the anchor it has
// just stepped to is answered from the text step's cursor, without a search.
uint16_t ANFirstAtAnchor(const ANInstance *instance, const ANPos &pos);

// For the text step at `pos`, through a current index: the first text entry whose
// anchor sorts at or after the anchor of `pos` (*first), and the first text entry whose
// anchor sorts after that one's (*past); either AN_NONE. A walk that asks in position
// order is answered from a cursor, without a search, until it passes *first.
void ANIndexTextPlace(const ANInstance *instance, ANEntryIndex *index, const ANPos &pos,
                      uint16_t *first, uint16_t *past);

// The first text entry whose anchor sorts after the anchor of `pos`, through a current
// index, or AN_NONE: what the text step answers for a content position. Leaves the cursor
// as it was, so that a search from a stale cursor does not spend reads on making it
// current.
uint16_t ANIndexTextAfter(const ANInstance *instance, const ANEntryIndex *index, const ANPos &pos);

// The text step's answer from the cursor alone, for a position whose anchor sorts
// between those of the cursor's two text entries: the first text entry of the next
// anchor; AN_NONE when the cursor cannot tell.
inline uint16_t ANTextCursorAhead(const ANEntryTable *table, const ANEntryIndex *index,
                                  const ANPos &pos) {
    const uint16_t first = index->textFirst;
    if (index->textStamp != index->stamp || first == AN_NONE) return AN_NONE;
    if (ANCompareAnchors(pos, ANSlot(table, first).record.start) >= 0) return AN_NONE;
    const uint16_t before = index->textBefore;
    if (before != AN_NONE && ANCompareAnchors(ANSlot(table, before).record.start, pos) >= 0) {
        return AN_NONE;
    }
    return first;
}

// The text step's answer for the content position `pos` from the index's memo alone:
// true with *text and *found set when the memo covers `pos`, false when it cannot tell
// (then the text step is asked).
inline bool ANTextAheadKnown(const ANInstance *instance, const ANPos &pos, ANPos *text,
                             bool *found) {
    const ANEntryIndex *index = instance->index;
    if (index == nullptr || index->aheadStamp != index->stamp || pos.kind == ANPOS_ANNOTEXT) {
        return false;
    }
    const uint64_t place = ANAnchorKey(pos);
    if (place < index->aheadLow || place >= index->aheadHigh) return false;
    *found = index->aheadHigh != UINT64_MAX;
    if (*found) *text = index->ahead;
    return true;
}

// Keeps the text step's answer for the content position `pos` (`found`: `text`, else
// none) in the memo of a current index. Content positions at the same place as `pos` have
// the same answer, since the text there sorts before them all; so do those at every place
// up to the answer's.
inline void ANKeepTextAhead(ANEntryIndex *index, const ANPos &pos, bool found, const ANPos &text) {
    index->aheadLow = ANAnchorKey(pos);
    index->aheadHigh = found ? ANAnchorKey(text) : UINT64_MAX;
    if (found) index->ahead = text;
    index->aheadStamp = index->stamp;
}

#endif  // ANNO_STORE_INDEX_H
