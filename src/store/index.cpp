// The B+ tree over a table's ordered list: building it from the list, following each
// link, unlink and in-place change of an entry, and the searches over it.
#include "store/index.h"

#include <cstring>

#include "hosts/check.h"
#include "hosts/heap.h"
#include "positions/order.h"

namespace {

constexpr uint32_t kItems = ANINDEX_NODE_ITEMS;
constexpr uint32_t kBuildFill = kItems / 4 * 3;        // items per node built from the list
constexpr uint32_t kAppendKeep = kItems - kItems / 8;  // items a node split at its end keeps
constexpr uint32_t kPrependKeep = kItems / 8;          // ...and one split at its start
constexpr uint32_t kMergeBelow = kItems / 4;           // a node with fewer joins a neighbour...
constexpr uint32_t kMergedAtMost = kItems / 4 * 3;     // ...when the two then hold at most this
constexpr uint32_t kMaxNodes = 0xFFFF;                 // node numbers are 16-bit, AN_NONE excluded
constexpr uint32_t kMaxSlots = 65536;                  // every 16-bit slot index
constexpr uint32_t kSlotStep = 16;  // leafOf grows in multiples of this many slots
constexpr uint32_t kGroup = ANINDEX_GROUP_ITEMS;
constexpr uint32_t kShortRun = 8;  // runs of equal keys up to this long are read in order
constexpr uint32_t kOverWords = (kItems + 31) / 32;
constexpr uint32_t kBlock = ANINDEX_KEY_BLOCK;
constexpr uint64_t kAllOver = ~uint64_t{0};

// Where `item` is in `node`, `count` when it is not there. Adding in order or in reverse
// asks mostly about an end of the node, so the search runs in from both ends.
uint32_t ANItemPos(const ANIndexNode &node, uint16_t item) {
    for (uint32_t i = 0, j = node.count; i < j; ++i) {
        if (node.items[i] == item) return i;
        if (node.items[--j] == item) return j;
    }
    return node.count;
}

// Copies the first key of every block from the one holding item `from` on.
void ANSyncBlocks(ANIndexNode &node, uint32_t from) {
    for (uint32_t b = from / kBlock; b < kItems / kBlock; ++b)
        node.blockKeys[b] = node.keys[size_t{b} * kBlock];
}

// Gives every place past the node's items the key no search counts.
void ANSealKeys(ANIndexNode &node) {
    for (uint32_t i = node.count; i < kItems; ++i) node.keys[i] = ANINDEX_NO_KEY;
    ANSyncBlocks(node, node.count);
}

using ANItemBits = uint32_t[kOverWords];  // a node's bits per item, bit i for item i

uint64_t ANLoadBits(const ANItemBits &words) {
    uint64_t bits = 0;
    for (uint32_t w = 0; w < kOverWords; ++w) bits |= uint64_t{words[w]} << (32 * w);
    return bits;
}

void ANStoreBits(ANItemBits &words, uint64_t bits) {
    for (uint32_t w = 0; w < kOverWords; ++w) words[w] = static_cast<uint32_t>(bits >> (32 * w));
}

void ANSetBit(ANItemBits &words, uint32_t i, bool on) {
    uint32_t &word = words[i / 32];
    const uint32_t bit = 1u << (i % 32);
    word = on ? word | bit : word & ~bit;
}

uint64_t ANOverBits(const ANIndexNode &node) { return ANLoadBits(node.overhang); }
void ANStoreOverBits(ANIndexNode &node, uint64_t bits) { ANStoreBits(node.overhang, bits); }
void ANSetOver(ANIndexNode &node, uint32_t i, bool over) { ANSetBit(node.overhang, i, over); }

// Bit `i` (below 64) of a node's bits.
uint64_t ANBit(uint32_t i) { return uint64_t{1} << (i % 64); }

// A node's bits with room made at item `at`: those from `at` on move up by one with their
// items, and bit `at` is clear.
uint64_t ANBitsOpened(uint64_t bits, uint32_t at) {
    const uint64_t below = ANBit(at) - 1;
    return (bits & below) | (bits & ~below) << 1;
}

// A node's bits without item `at`: those after it move down by one with their items.
uint64_t ANBitsClosed(uint64_t bits, uint32_t at) {
    const uint64_t below = ANBit(at) - 1;
    return (bits & below) | (at + 1 < 64 ? bits >> (at + 1) << (at % 64) : 0);
}

// Whether item `i` of `node` may reach the first start of item i + 1: false only when
// every entry below item i is known to end before it.
bool ANReachesNext(const ANEntryTable *table, const ANEntryIndex *index, const ANIndexNode &node,
                   uint32_t i) {
    if (node.height == 0) {
        return !ANPosBefore(ANSlot(table, node.items[i]).record.end,
                            ANSlot(table, node.items[i + 1]).record.start);
    }
    const ANIndexNode &left = index->nodes[node.items[i]];
    const ANIndexNode &right = index->nodes[node.items[i + 1]];
    if ((left.reached & 1u) == 0 || right.count == 0) return true;
    return !ANPosBefore(left.farthest[0], right.first);
}

// Makes the overhang bit of item `i` of node `n` exact, when the item has a next one.
void ANFixOver(const ANEntryTable *table, ANEntryIndex *index, uint16_t n, uint32_t i) {
    ANIndexNode &node = index->nodes[n];
    if (i + 1 < node.count) ANSetOver(node, i, ANReachesNext(table, index, node, i));
}

// Takes `end` into the farthest end of class `c` of `node`; true when that changed it.
bool ANWidenFar(ANIndexNode &node, uint32_t c, const ANPos &end) {
    const auto bit = static_cast<uint16_t>(1u << c);
    if ((node.reached & bit) != 0 && !ANPosBefore(node.farthest[c], end)) return false;
    node.farthest[c] = end;
    node.reached |= bit;
    return true;
}

// Raises a group figure to cover an end with itemId `end`.
void ANRaise(uint32_t &figure, uint32_t end) {
    if (figure < end) figure = end;
}

// The itemId of the farthest end below `node`, which its parent's group figure covers.
uint32_t ANEndKey(const ANIndexNode &node) {
    return (node.reached & 1u) != 0 ? node.farthest[0].itemId : 0;
}

// Raises the figure of node `n`'s group in its parent, if it has one, to cover `end`.
void ANRaiseInParent(ANEntryIndex *index, uint16_t n, uint32_t end) {
    const uint16_t parent = index->nodes[n].parent;
    if (parent == AN_NONE) return;
    ANIndexNode &up = index->nodes[parent];
    ANRaise(up.groupEnds[ANItemPos(up, n) / kGroup], end);
}

// Node `n`'s farthest end has grown to `end`: sets its overhang bit in its parent when
// that may now reach the next child's first start (read only when the keys cannot tell).
void ANOverNext(ANEntryIndex *index, uint16_t n, const ANPos &end) {
    const uint16_t parent = index->nodes[n].parent;
    if (parent == AN_NONE) return;
    ANIndexNode &up = index->nodes[parent];
    const uint32_t at = ANItemPos(up, n);
    if (at + 1 >= up.count || ANOverhangs(up, at)) return;
    if (end.itemId < up.keys[at + 1]) return;
    if (!ANPosBefore(end, index->nodes[up.items[at + 1]].first)) ANSetOver(up, at, true);
}

// The start of the first entry below `node` (which holds some), from its first item.
const ANPos &ANFirstOf(const ANEntryTable *table, const ANEntryIndex *index,
                       const ANIndexNode &node) {
    if (node.height == 0) return ANSlot(table, node.items[0]).record.start;
    return index->nodes[node.items[0]].first;
}

// The key of item `i` of `node`: the itemId of the slot's start, or of the child's first.
uint32_t ANItemKey(const ANEntryTable *table, const ANEntryIndex *index, const ANIndexNode &node,
                   uint32_t i) {
    if (node.height == 0) return ANSlot(table, node.items[i]).record.start.itemId;
    return index->nodes[node.items[i]].first.itemId;
}

// Node `n`'s first start from its first item, and the key its parent keeps for it.
// A first start that moves earlier may now lie before an end of the item before it.
void ANRefreshFirst(const ANEntryTable *table, ANEntryIndex *index, uint16_t n) {
    ANIndexNode &node = index->nodes[n];
    if (node.count == 0) return;
    const ANPos old = node.first;
    node.first = ANFirstOf(table, index, node);
    const bool earlier = ANPosBefore(node.first, old);
    if ((node.first.itemId == old.itemId && !earlier) || node.parent == AN_NONE) return;
    ANIndexNode &up = index->nodes[node.parent];
    const uint32_t at = ANItemPos(up, n);
    up.keys[at] = node.first.itemId;
    if (at % kBlock == 0) up.blockKeys[at / kBlock] = up.keys[at];
    if (earlier && at > 0) ANSetOver(up, at - 1, true);
}

// The node's first start, text entries and farthest ends, from its items: the slots of a
// leaf, or the children of an inner node, whose own figures must be current.
void ANRecount(const ANEntryTable *table, ANEntryIndex *index, uint16_t n) {
    ANIndexNode &node = index->nodes[n];
    uint32_t texts = 0;
    uint64_t textBits = 0;
    node.reached = 0;
    ANRefreshFirst(table, index, n);
    for (uint32_t i = 0; i < node.count; ++i) {
        const uint16_t item = node.items[i];
        node.keys[i] = ANItemKey(table, index, node, i);
        uint32_t end = 0;
        const uint32_t before = texts;
        if (node.height == 0) {
            const ANEntry &entry = ANSlot(table, item);
            end = entry.record.end.itemId;
            texts += ANIsTextType(entry.type) ? 1 : 0;
            for (uint32_t c = 0; c < ANREACH_CLASSES; ++c) {
                if (ANInReach(entry.type, c)) ANWidenFar(node, c, entry.record.end);
            }
        } else {
            const ANIndexNode &child = index->nodes[item];
            end = ANEndKey(child);
            texts += child.texts;
            for (uint32_t c = 0; c < ANREACH_CLASSES; ++c) {
                if ((child.reached & (1u << c)) != 0) ANWidenFar(node, c, child.farthest[c]);
            }
        }
        if (texts != before) textBits |= ANBit(i);
        uint32_t &group = node.groupEnds[i / kGroup];
        if (i % kGroup == 0 || group < end) group = end;
    }
    ANSyncBlocks(node, 0);
    node.texts = static_cast<uint16_t>(texts);
    ANStoreBits(node.textItems, textBits);
    uint64_t over = kAllOver;  // the last item's bit tells nothing
    for (uint32_t i = 0; i + 1 < node.count; ++i) {
        if (!ANReachesNext(table, index, node, i)) over &= ~ANBit(i);
    }
    ANStoreOverBits(node, over);
}

void ANRefreshFirstUp(const ANEntryTable *table, ANEntryIndex *index, uint16_t n) {
    for (; n != AN_NONE; n = index->nodes[n].parent) ANRefreshFirst(table, index, n);
}

void ANRecountUp(const ANEntryTable *table, ANEntryIndex *index, uint16_t n) {
    for (; n != AN_NONE; n = index->nodes[n].parent) ANRecount(table, index, n);
}

void ANRecountAll(const ANEntryTable *table, ANEntryIndex *index, uint16_t n) {
    const ANIndexNode &node = index->nodes[n];
    if (node.height != 0) {
        for (uint32_t i = 0; i < node.count; ++i) ANRecountAll(table, index, node.items[i]);
    }
    ANRecount(table, index, n);
}

// Makes sure the free chain holds at least `needed` nodes. False out of memory.
bool ANReserveNodes(ANEntryIndex *index, uint32_t needed) {
    if (index->freeCount >= needed) return true;
    const uint32_t old = index->nodeCapacity;
    // An eighth ahead, so that a large pool is not copied at every split; a small one
    // grows by what is needed, so that its spare nodes do not outweigh its entries.
    const uint32_t missing = needed - index->freeCount;
    uint32_t capacity = old + (old / 8 > missing ? old / 8 : missing);
    if (capacity > kMaxNodes) capacity = kMaxNodes;
    if (capacity - old < missing) return false;
    const size_t bytes = sizeof(ANIndexNode) * capacity;
    void *grown = index->nodes == nullptr ? ANHeapAlloc(bytes) : ANHeapReAlloc(index->nodes, bytes);
    if (grown == nullptr) return false;
    index->nodes = static_cast<ANIndexNode *>(grown);
    index->nodeCapacity = capacity;
    for (uint32_t n = capacity; n-- > old;) {
        index->nodes[n].parent = index->freeNodes;
        index->freeNodes = static_cast<uint16_t>(n);
    }
    index->freeCount += capacity - old;
    return true;
}

// A node from the free chain, which ANReserveNodes has filled.
uint16_t ANNewNode(ANEntryIndex *index, uint16_t height) {
    const uint16_t n = index->freeNodes;
    AN_ASSERT(n != AN_NONE);
    ANIndexNode &node = index->nodes[n];
    index->freeNodes = node.parent;
    index->freeCount--;
    node.parent = AN_NONE;
    node.count = 0;
    node.texts = 0;
    node.height = height;
    node.reached = 0;
    node.reserved = 0;
    node.first = ANPos{};
    std::memset(node.groupEnds, 0, sizeof node.groupEnds);  // nothing to cover yet
    ANSealKeys(node);
    ANStoreOverBits(node, kAllOver);
    ANStoreBits(node.textItems, 0);
    return n;
}

void ANFreeNode(ANEntryIndex *index, uint16_t n) {
    index->nodes[n].parent = index->freeNodes;
    index->freeNodes = n;
    index->freeCount++;
}

// Points the items of node `n` from `from` on back at it.
void ANAdopt(ANEntryIndex *index, uint16_t n, uint32_t from) {
    const ANIndexNode &node = index->nodes[n];
    for (uint32_t i = from; i < node.count; ++i) {
        if (node.height == 0) {
            index->leafOf[node.items[i]] = n;
        } else {
            index->nodes[node.items[i]].parent = n;
        }
    }
}

// Puts `item` in at `at`, with `end` the itemId of its end (the slot's, or the child's
// farthest) and `text` whether it holds a text entry. Every item after it moves on by one,
// so each later group takes the figure of the group its new first item comes from.
void ANPutItem(ANIndexNode &node, uint32_t at, uint16_t item, uint32_t key, uint32_t end,
               bool text) {
    std::memmove(node.items + at + 1, node.items + at, sizeof(uint16_t) * (node.count - at));
    std::memmove(node.keys + at + 1, node.keys + at, sizeof(uint32_t) * (node.count - at));
    node.items[at] = item;
    node.keys[at] = key;
    node.count++;
    ANSyncBlocks(node, at);
    // The overhang bits of the new item and the one before it tell nothing until the
    // caller makes them exact.
    uint64_t over = ANBitsOpened(ANOverBits(node), at) | ANBit(at);
    if (at > 0) over |= ANBit(at - 1);
    ANStoreOverBits(node, over);
    ANStoreBits(node.textItems,
                ANBitsOpened(ANLoadBits(node.textItems), at) | (text ? ANBit(at) : 0));
    const uint32_t last = (node.count - 1u) / kGroup;
    if ((node.count - 1u) % kGroup == 0) node.groupEnds[last] = 0;  // a group this put begins
    for (uint32_t g = last; g > at / kGroup; --g) ANRaise(node.groupEnds[g], node.groupEnds[g - 1]);
    ANRaise(node.groupEnds[at / kGroup], end);
}

// Takes out item `at`. Every item after it moves back by one, so each group from `at` on
// also takes the figure of the group its new last item comes from.
void ANTakeItem(ANIndexNode &node, uint32_t at) {
    std::memmove(node.items + at, node.items + at + 1, sizeof(uint16_t) * (node.count - at - 1));
    std::memmove(node.keys + at, node.keys + at + 1, sizeof(uint32_t) * (node.count - at - 1));
    node.count--;
    node.keys[node.count] = ANINDEX_NO_KEY;
    ANSyncBlocks(node, at);
    // The item before `at` now has the one after it next: if it ended before the taken
    // item's first start, and that one ended before the next first start, it ends before
    // that too.
    const uint64_t bits = ANOverBits(node);
    uint64_t over = ANBitsClosed(bits, at);
    if (at > 0 && (bits & ANBit(at)) != 0) over |= ANBit(at - 1);
    ANStoreOverBits(node, over);
    ANStoreBits(node.textItems, ANBitsClosed(ANLoadBits(node.textItems), at));
    if (node.count == 0) return;
    for (uint32_t g = at / kGroup; g < node.count / kGroup; ++g) {
        ANRaise(node.groupEnds[g], node.groupEnds[g + 1]);
    }
}

// Appends items [from, from + count) of node `source` to node `dest`. Their keys are not
// copied: a join recounts `dest`, which sets every key from its item; a split copies them.
void ANMoveItems(ANIndexNode &dest, const ANIndexNode &source, uint32_t from, uint32_t count) {
    std::memcpy(dest.items + dest.count, source.items + from, sizeof(uint16_t) * count);
    dest.count = static_cast<uint16_t>(dest.count + count);
}

// The items a full node keeps when it splits for a new item at `at`. Adding at its end,
// as adding in document order does, or at its start, as adding in reverse does, keeps
// the nodes nearly full.
uint32_t ANSplitKeep(uint32_t at) {
    if (at == kItems) return kAppendKeep;
    return at == 0 ? kPrependKeep : kItems / 2;
}

// A leaf's figures from before it splits, which the half that moves out takes over.
struct ANLeafFigures {
    uint16_t texts;
    uint16_t reached;
    ANPos farthest[ANREACH_CLASSES];
    uint64_t over;
    uint64_t textItems;
    uint32_t groupEnds[kItems / kGroup];
};

ANLeafFigures ANFiguresOf(const ANIndexNode &leaf) {
    ANLeafFigures was{};
    was.texts = leaf.texts;
    was.reached = leaf.reached;
    std::memcpy(was.farthest, leaf.farthest, sizeof was.farthest);
    was.over = ANOverBits(leaf);
    was.textItems = ANLoadBits(leaf.textItems);
    std::memcpy(was.groupEnds, leaf.groupEnds, sizeof was.groupEnds);
    return was;
}

// Sets the figures of `moved`, the slots a leaf with figures `was` gave up from its item
// `keep` on, from those and from the recounted half that stayed, without opening the
// slots but its first: the text entries are those the stayed half lacks, and in every
// class the farthest end is the whole leaf's when the stayed half falls short of it. The
// group figures and overhang bits move with their items (a group now spanning two old
// ones takes the larger figure). False, changing nothing, when in some class the stayed
// half reaches as far as the whole leaf: how far the other half reaches is then unknown.
bool ANTakeOverFigures(const ANEntryTable *table, const ANLeafFigures &was,
                       const ANIndexNode &stayed, ANIndexNode &moved, uint32_t keep) {
    for (uint32_t c = 0; c < ANREACH_CLASSES; ++c) {
        const uint32_t bit = 1u << c;
        if ((was.reached & bit) != 0 && (stayed.reached & bit) != 0 &&
            !ANPosBefore(stayed.farthest[c], was.farthest[c])) {
            return false;
        }
    }
    moved.reached = was.reached;
    std::memcpy(moved.farthest, was.farthest, sizeof moved.farthest);
    moved.texts = static_cast<uint16_t>(was.texts - stayed.texts);
    moved.first = ANSlot(table, moved.items[0]).record.start;
    for (uint32_t g = 0; g * kGroup < moved.count; ++g) {
        const uint32_t from = keep + g * kGroup;
        const uint32_t last =
            from + kGroup < keep + moved.count ? from + kGroup - 1 : keep + moved.count - 1u;
        moved.groupEnds[g] = was.groupEnds[from / kGroup];
        ANRaise(moved.groupEnds[g], was.groupEnds[last / kGroup]);
    }
    // The last item's bit and those past it are set, as after a recount (a split half
    // holds fewer than 64 items).
    ANStoreOverBits(moved, was.over >> keep | kAllOver << (moved.count - 1u));
    ANStoreBits(moved.textItems, was.textItems >> keep);
    return true;
}

// Splits the full node `n`: its items from `keep` on move to a new node linked in
// right after it (a full parent splits first; a split root gets a parent). The half that
// stays is recounted from its items; so is the other, but for a leaf whose figures are
// current and whose stayed half falls short of its farthest ends (those mostly lie among
// the later entries, which move): that half takes over the leaf's figures. A parent that
// is new or was split is counted before it holds `right`, or not at all: the caller
// recounts the ANLevelsRemade nodes above `n` once every level is linked. Needs one
// reserved node per level above.
uint16_t ANSplit(const ANEntryTable *table, ANEntryIndex *index, uint16_t n, uint32_t keep) {
    const uint16_t right = ANNewNode(index, index->nodes[n].height);
    ANIndexNode &left = index->nodes[n];
    ANIndexNode &moved = index->nodes[right];
    // An inner node's figures take in the half of a split child that is not yet linked.
    const bool current = left.height == 0 && index->dirtyCount == 0;
    const ANLeafFigures was = current ? ANFiguresOf(left) : ANLeafFigures{};
    ANMoveItems(moved, left, keep, left.count - keep);
    std::memcpy(moved.keys, left.keys + keep, sizeof(uint32_t) * moved.count);
    ANSyncBlocks(moved, 0);
    left.count = static_cast<uint16_t>(keep);
    ANSealKeys(left);
    ANAdopt(index, right, 0);
    ANRecount(table, index, n);
    if (!current || !ANTakeOverFigures(table, was, left, moved, keep)) {
        ANRecount(table, index, right);
    }

    uint16_t parent = left.parent;
    if (parent == AN_NONE) {
        parent = ANNewNode(index, static_cast<uint16_t>(left.height + 1));
        ANPutItem(index->nodes[parent], 0, n, left.first.itemId, ANEndKey(left), left.texts != 0);
        left.parent = parent;
        index->root = parent;
    } else if (index->nodes[parent].count == kItems) {
        ANSplit(table, index, parent, ANSplitKeep(ANItemPos(index->nodes[parent], n) + 1));
        parent = left.parent;
    }
    const uint32_t at = ANItemPos(index->nodes[parent], n) + 1;
    ANPutItem(index->nodes[parent], at, right, moved.first.itemId, ANEndKey(moved),
              moved.texts != 0);
    moved.parent = parent;
    ANFixOver(table, index, parent, at - 1);
    ANFixOver(table, index, parent, at);
    return right;
}

// The nodes above `n` that splitting it makes or splits: the full ones in a row above it,
// and a new root when they reach the top.
uint32_t ANLevelsRemade(const ANEntryIndex *index, uint16_t n) {
    uint32_t levels = 0;
    for (uint16_t up = index->nodes[n].parent; up != AN_NONE; up = index->nodes[up].parent) {
        if (index->nodes[up].count < kItems) return levels;
        ++levels;
    }
    return levels + 1;
}

// Makes leafOf reach `slot`. False out of memory.
bool ANCoverSlot(ANEntryIndex *index, uint16_t slot) {
    if (slot < index->slotCapacity) return true;
    uint32_t capacity = slot + 1u + (slot + 1u) / 8;
    capacity = (capacity + kSlotStep - 1) / kSlotStep * kSlotStep;
    if (capacity > kMaxSlots) capacity = kMaxSlots;
    const size_t bytes = sizeof(uint16_t) * capacity;
    void *grown =
        index->leafOf == nullptr ? ANHeapAlloc(bytes) : ANHeapReAlloc(index->leafOf, bytes);
    if (grown == nullptr) return false;
    index->leafOf = static_cast<uint16_t *>(grown);
    std::memset(index->leafOf + index->slotCapacity, 0xFF,
                sizeof(uint16_t) * (capacity - index->slotCapacity));
    index->slotCapacity = capacity;
    return true;
}

bool ANTreeInsert(const ANEntryTable *table, ANEntryIndex *index, uint16_t slot, uint16_t after) {
    if (!ANCoverSlot(index, slot)) return false;
    if (!ANReserveNodes(index, index->nodes[index->root].height + 2u)) return false;
    uint16_t leaf = AN_NONE;
    uint32_t at = 0;
    if (after == AN_NONE) {
        leaf = index->root;
        while (index->nodes[leaf].height != 0) leaf = index->nodes[leaf].items[0];
    } else {
        // Only a list changed behind the index's back could name a slot it does not hold.
        if (after >= index->slotCapacity || index->leafOf[after] == AN_NONE) return false;
        leaf = index->leafOf[after];
        const ANIndexNode &node = index->nodes[leaf];
        const uint32_t found = index->foundAt;
        // An entry goes in mostly right after the slot the search for its place found.
        const bool known =
            index->foundSlot == after && found < node.count && node.items[found] == after;
        at = (known ? found : ANItemPos(node, after)) + 1;
    }
    if (index->nodes[leaf].count == kItems) {
        // The halves are recounted, and then the nodes above that the split made or split,
        // from the bottom up; every other node above holds the same entries as before.
        const uint32_t remade = ANLevelsRemade(index, leaf);
        const uint32_t keep = ANSplitKeep(at);
        const uint16_t right = ANSplit(table, index, leaf, keep);
        if (at > keep) {
            leaf = right;
            at -= keep;
        }
        uint16_t n = index->nodes[leaf].parent;
        for (uint32_t level = 0; level < remade; ++level, n = index->nodes[n].parent) {
            ANRecount(table, index, n);
            ANRaiseInParent(index, n, ANEndKey(index->nodes[n]));
            const uint16_t up = index->nodes[n].parent;
            if (up != AN_NONE) {
                const uint32_t at = ANItemPos(index->nodes[up], n);
                if (at > 0) ANFixOver(table, index, up, at - 1);
                ANFixOver(table, index, up, at);
                // Its text bit was set from its count before the split child was linked.
                ANSetBit(index->nodes[up].textItems, at, index->nodes[n].texts != 0);
            }
        }
    }
    const ANEntry &entry = ANSlot(table, slot);
    const bool text = ANIsTextType(entry.type);
    ANPutItem(index->nodes[leaf], at, slot, entry.record.start.itemId, entry.record.end.itemId,
              text);
    index->leafOf[slot] = leaf;
    // The slots beside it in the leaf are its neighbours in the list, which linking it
    // has just read or written.
    if (at > 0) ANFixOver(table, index, leaf, at - 1);
    ANFixOver(table, index, leaf, at);
    const uint32_t end = entry.record.end.itemId;
    // Only a node the entry went in first in has a new first start: up from the leaf,
    // as long as the node it went in is its parent's first child.
    bool leads = at == 0;
    for (uint16_t n = leaf; n != AN_NONE; n = index->nodes[n].parent) {
        ANIndexNode &node = index->nodes[n];
        // A node's first text entry sets its bit in its parent.
        if (text && node.texts++ == 0 && node.parent != AN_NONE) {
            ANIndexNode &up = index->nodes[node.parent];
            ANSetBit(up.textItems, ANItemPos(up, n), true);
        }
        if (leads) {
            ANRefreshFirst(table, index, n);
            leads = node.parent != AN_NONE && index->nodes[node.parent].items[0] == n;
        }
        // The parent's figure for this node covers its farthest end as it was.
        const bool further = ANEndKey(node) < end;
        bool widened = false;
        bool widenedAll = false;
        for (uint32_t c = 0; c < ANREACH_CLASSES; ++c) {
            if (ANInReach(entry.type, c) && ANWidenFar(node, c, entry.record.end)) {
                widened = true;
                widenedAll = widenedAll || c == 0;
            }
        }
        if (further) ANRaiseInParent(index, n, end);
        if (widenedAll) ANOverNext(index, n, entry.record.end);
        // Every node above reaches at least as far as this one in each class it holds.
        if (!widened && !text && !leads) break;
    }
    return true;
}

// After a node lost items: a node that has become small joins a neighbour when the
// two fit in one, an empty one goes, and a root with a single child hands over to it.
void ANRebalance(const ANEntryTable *table, ANEntryIndex *index, uint16_t n) {
    while (n != index->root && index->nodes[n].count < kMergeBelow) {
        const uint16_t parent = index->nodes[n].parent;
        ANIndexNode &up = index->nodes[parent];
        const uint32_t at = ANItemPos(up, n);
        uint32_t leftAt = at;
        if (at + 1 == up.count) leftAt = at == 0 ? kItems : at - 1;
        if (leftAt != kItems) {
            ANIndexNode &left = index->nodes[up.items[leftAt]];
            ANIndexNode &right = index->nodes[up.items[leftAt + 1]];
            if (left.count + right.count <= kMergedAtMost) {
                const uint32_t from = left.count;
                ANMoveItems(left, right, 0, right.count);
                ANAdopt(index, up.items[leftAt], from);
                ANRecount(table, index, up.items[leftAt]);
                ANFreeNode(index, up.items[leftAt + 1]);
                ANTakeItem(up, leftAt + 1);
                ANRaise(up.groupEnds[leftAt / kGroup], ANEndKey(left));
                ANSetBit(up.textItems, leftAt, left.texts != 0);
                n = parent;
                continue;
            }
        }
        if (index->nodes[n].count != 0) break;
        ANFreeNode(index, n);
        ANTakeItem(up, at);
        if (at > 0) ANSetOver(up, at - 1, true);  // the empty node's figures tell nothing
        n = parent;
    }
    ANRefreshFirstUp(table, index, n);
    for (;;) {
        ANIndexNode &root = index->nodes[index->root];
        if (root.height == 0) break;
        if (root.count == 0) {
            root.height = 0;  // every entry gone: an empty leaf
            break;
        }
        if (root.count != 1) break;
        const uint16_t child = root.items[0];
        ANFreeNode(index, index->root);
        index->root = child;
        index->nodes[child].parent = AN_NONE;
    }
}

// Whether an in-place change of `slot` still waits to be taken into the ends.
bool ANIsDirty(const ANEntryIndex *index, uint16_t slot) {
    if (index->dirtyCount == ANINDEX_ALL_DIRTY) return false;  // all are recounted anyway
    for (uint32_t k = 0; k < index->dirtyCount; ++k) {
        if (index->dirty[k] == slot) return true;
    }
    return false;
}

void ANTreeRemove(const ANEntryTable *table, ANEntryIndex *index, uint16_t slot) {
    if (slot >= index->slotCapacity || index->leafOf[slot] == AN_NONE) return;
    const uint16_t leaf = index->leafOf[slot];
    ANIndexNode &node = index->nodes[leaf];
    ANTakeItem(node, ANItemPos(node, slot));
    index->leafOf[slot] = AN_NONE;
    const ANEntry &entry = ANSlot(table, slot);
    const bool text = ANIsTextType(entry.type);
    // A node whose farthest end may have been the entry's is recounted, and so are all
    // above it; so is the path of an entry whose end the ends may not know yet.
    bool recount = ANIsDirty(index, slot);
    for (uint16_t n = leaf; n != AN_NONE; n = index->nodes[n].parent) {
        ANIndexNode &up = index->nodes[n];
        for (uint32_t c = 0; c < ANREACH_CLASSES && !recount; ++c) {
            recount = ANInReach(entry.type, c) && ANPosEqual(up.farthest[c], entry.record.end);
        }
        if (recount) {
            ANRecount(table, index, n);
        } else {
            if (text) up.texts--;
            ANRefreshFirst(table, index, n);
        }
    }
    ANRebalance(table, index, leaf);
}

// Builds the tree over the list bottom up, each node filled to kBuildFill.
ANEntryIndex *ANBuild(const ANEntryTable *table) {
    auto *index = ANHeapNew<ANEntryIndex>();
    if (index == nullptr) return nullptr;
    index->freeNodes = AN_NONE;
    index->root = AN_NONE;
    // The nodes of every level: the leaves, then each level a kBuildFill-th of the one below.
    uint32_t nodes = 0;
    for (uint32_t level = (table->count + kBuildFill - 1) / kBuildFill;;) {
        nodes += level;
        if (level <= 1) break;
        level = (level + kBuildFill - 1) / kBuildFill;
    }
    if (!ANCoverSlot(index, static_cast<uint16_t>(table->capacity - 1)) ||
        !ANReserveNodes(index, nodes)) {
        ANHeapFree(index->leafOf);
        ANHeapFree(index->nodes);
        ANHeapFree(index);
        return nullptr;
    }
    uint16_t firstOfLevel = AN_NONE;
    uint16_t n = AN_NONE;
    for (uint16_t slot = table->first; slot != AN_NONE; slot = ANSlot(table, slot).next) {
        if (n == AN_NONE || index->nodes[n].count == kBuildFill) {
            const uint16_t fresh = ANNewNode(index, 0);
            // Nodes of a level are chained through `parent` until their parents exist.
            if (n != AN_NONE) index->nodes[n].parent = fresh;
            if (firstOfLevel == AN_NONE) firstOfLevel = fresh;
            n = fresh;
        }
        // Keys and figures are set when the leaf is recounted, below.
        ANPutItem(index->nodes[n], index->nodes[n].count, slot, 0, 0, false);
        index->leafOf[slot] = n;
    }
    uint16_t height = 0;
    while (index->nodes[firstOfLevel].parent != AN_NONE) {
        uint16_t parent = AN_NONE;
        uint16_t parentFirst = AN_NONE;
        for (uint16_t child = firstOfLevel; child != AN_NONE;) {
            const uint16_t following = index->nodes[child].parent;
            index->nodes[child].parent = AN_NONE;  // no parent yet to keep a key in
            if (parent == AN_NONE || index->nodes[parent].count == kBuildFill) {
                const uint16_t fresh = ANNewNode(index, static_cast<uint16_t>(height + 1));
                if (parent != AN_NONE) index->nodes[parent].parent = fresh;
                if (parentFirst == AN_NONE) parentFirst = fresh;
                parent = fresh;
            }
            ANRecount(table, index, child);
            ANPutItem(index->nodes[parent], index->nodes[parent].count, child,
                      index->nodes[child].first.itemId, ANEndKey(index->nodes[child]), false);
            index->nodes[child].parent = parent;
            child = following;
        }
        firstOfLevel = parentFirst;
        ++height;
    }
    ANRecount(table, index, firstOfLevel);
    index->root = firstOfLevel;
    index->textStamp = index->stamp - 1;
    index->aheadStamp = index->stamp - 1;
    for (auto &byClass : index->reach) {
        for (auto &cursor : byClass) cursor.stamp = index->stamp - 1;
    }
    return index;
}

void ANFixDirty(const ANEntryTable *table, ANEntryIndex *index) {
    if (index->dirtyCount == ANINDEX_ALL_DIRTY) {
        ANRecountAll(table, index, index->root);
    } else {
        for (uint32_t k = 0; k < index->dirtyCount; ++k) {
            const uint16_t slot = index->dirty[k];
            if (slot < index->slotCapacity && index->leafOf[slot] != AN_NONE) {
                ANRecountUp(table, index, index->leafOf[slot]);
            }
        }
    }
    index->dirtyCount = 0;
}

// Asks for every line of node `n` at once: a search that goes down into a leaf then
// waits on one miss for it rather than on one for each of its parts in turn (the search
// by start: the block keys, a block of keys, the items; the reach and text searches'
// descent: the group figures, the bits and keys, the items), and linking an entry into it
// finds the rest of the leaf cached.
void ANPrefetchNode(const ANEntryIndex *index, uint16_t n) {
    constexpr size_t kLine = 64;
    const auto *bytes = reinterpret_cast<const char *>(&index->nodes[n]);
    for (size_t at = 0; at < sizeof(ANIndexNode); at += kLine) __builtin_prefetch(bytes + at);
    __builtin_prefetch(bytes + sizeof(ANIndexNode) - 1);
}

// The items of `node` from `at` on (backward: back) up to the first for which `test`
// holds, passing over the groups whose figure `may` rules out and the items that `pass`
// rules out from the node alone; AN_NONE when none does.
template <typename ItemTest, typename GroupMay, typename ItemPass>
uint16_t ANScanNode(const ANIndexNode &node, int32_t at, bool forward, ItemTest test, GroupMay may,
                    ItemPass pass) {
    constexpr auto g = static_cast<int32_t>(kGroup);
    for (int32_t i = at; i >= 0 && i < node.count;) {
        if (!may(node.groupEnds[i / g])) {
            i = forward ? (i / g + 1) * g : i / g * g - 1;
        } else if (!pass(node, static_cast<uint32_t>(i)) && test(node.items[i])) {
            return node.items[i];
        } else {
            i += forward ? 1 : -1;
        }
    }
    return AN_NONE;
}

// Down from node `n` to the first (backward: last) slot below it for which `hit`
// holds, through the first (last) child that `holds` says contains one; AN_NONE when
// none does.
template <typename SlotHit, typename NodeHolds, typename GroupMay, typename ItemPass>
uint16_t ANDescend(const ANEntryIndex *index, uint16_t n, bool forward, SlotHit hit,
                   NodeHolds holds, GroupMay may, ItemPass pass) {
    const ANIndexNode *nodes = index->nodes;
    while (n != AN_NONE && nodes[n].height != 0) {
        const ANIndexNode &node = nodes[n];
        n = ANScanNode(node, forward ? 0 : node.count - 1, forward, holds, may, pass);
        if (n != AN_NONE && node.height == 1) ANPrefetchNode(index, n);
    }
    if (n == AN_NONE) return AN_NONE;
    const ANIndexNode &leaf = nodes[n];
    return ANScanNode(leaf, forward ? 0 : leaf.count - 1, forward, hit, may, pass);
}

// The first slot in list order from item `at` of leaf `leaf` on (backward: from `at`
// back) for which `hit` holds, climbing to the neighbouring subtrees that `holds`
// says contain one; AN_NONE when none does.
template <typename SlotHit, typename NodeHolds, typename GroupMay, typename ItemPass>
uint16_t ANSeek(const ANEntryIndex *index, uint16_t leaf, int32_t at, bool forward, SlotHit hit,
                NodeHolds holds, GroupMay may, ItemPass pass) {
    const int32_t step = forward ? 1 : -1;
    const ANIndexNode *nodes = index->nodes;
    const uint16_t found = ANScanNode(nodes[leaf], at, forward, hit, may, pass);
    if (found != AN_NONE) return found;
    for (uint16_t n = leaf; nodes[n].parent != AN_NONE; n = nodes[n].parent) {
        const ANIndexNode &up = nodes[nodes[n].parent];
        const auto from = static_cast<int32_t>(ANItemPos(up, n)) + step;
        const uint16_t child = ANScanNode(up, from, forward, holds, may, pass);
        if (child != AN_NONE) return ANDescend(index, child, forward, hit, holds, may, pass);
    }
    return AN_NONE;
}

// The first (forward) or last text entry at or after (before) `slot`, taking `slot`
// itself only when `inclusive`; with `slot` AN_NONE, the first (last) of all.
uint16_t ANTextFrom(const ANEntryTable *table, const ANEntryIndex *index, uint16_t slot,
                    bool forward, bool inclusive) {
    auto hit = [table](uint16_t s) { return ANIsTextType(ANSlot(table, s).type); };
    auto holds = [index](uint16_t n) { return index->nodes[n].texts != 0; };
    auto any = [](uint32_t) { return true; };
    // An item whose text bit is clear holds none: passed over without opening it.
    auto without = [](const ANIndexNode &node, uint32_t i) { return !ANMayHoldText(node, i); };
    if (slot == AN_NONE) return ANDescend(index, index->root, forward, hit, holds, any, without);
    const uint16_t leaf = index->leafOf[slot];
    auto at = static_cast<int32_t>(ANItemPos(index->nodes[leaf], slot));
    if (!inclusive) at += forward ? 1 : -1;
    return ANSeek(index, leaf, at, forward, hit, holds, any, without);
}

// The first text entry past the entries that share the place in the order of the listed
// `slot`'s start, or AN_NONE.
uint16_t ANTextPastPlaceOf(const ANEntryTable *table, const ANEntryIndex *index, uint16_t slot) {
    const ANPos place = ANSlot(table, slot).record.start;
    uint16_t i = slot;
    while (i != AN_NONE && ANSortsWithAnchor(ANSlot(table, i).record.start, place)) {
        i = ANSlot(table, i).next;
    }
    return i == AN_NONE ? AN_NONE : ANTextFrom(table, index, i, true, true);
}

// How many of the node's keys, which are in order, are below `key` (`orAt`: at or
// below it), knowing that the first `from` are: a search without branches, whose
// probes the processor runs ahead, and which reads a few keys where counting them
// all would read every one.
uint32_t ANKeysBelow(const ANIndexNode &node, uint32_t key, bool orAt, uint32_t from) {
    const uint32_t *base = node.keys + from;
    auto below = [key, orAt](uint32_t k) { return k < key || (orAt && k == key); };
    uint32_t n = node.count - from;
    if (n == 0) return from;
    while (n > 1) {
        const uint32_t half = n / 2;
        base = below(base[half]) ? base + half : base;
        n -= half;
    }
    return static_cast<uint32_t>(base - node.keys) + (below(*base) ? 1u : 0u);
}

// How many of the node's keys, which are in order, are below `key`: the first keys of
// the blocks, then the keys of the last block whose first key is below it. Each step
// compares its keys at once, where halving would wait on each probe; the keys past the
// node's items are never below.
uint32_t ANKeysBelowAll(const ANIndexNode &node, uint32_t key) {
    uint32_t blocks = 0;
    for (const uint32_t first : node.blockKeys) blocks += first < key ? 1u : 0u;
    if (blocks == 0) return 0;
    const uint32_t base = (blocks - 1) * kBlock;
    uint32_t below = base;
    for (uint32_t i = 0; i < kBlock; ++i) below += node.keys[base + i] < key ? 1u : 0u;
    return below;
}

// The last slot whose start sorts before `pos` (or at it, `inclusive`): down the tree
// by the starts of the subtrees' first slots. *at, when asked for, is its place in its leaf.
uint16_t ANTreeLastStarting(const ANEntryTable *table, const ANEntryIndex *index, const ANPos &pos,
                            bool inclusive, uint32_t *at = nullptr) {
    auto kept = [&](const ANPos &start) {
        const int16_t order = ANComparePos(start, pos);
        return inclusive ? order <= 0 : order < 0;
    };
    uint16_t n = index->root;
    for (;;) {
        const ANIndexNode &node = index->nodes[n];
        const auto startOf = [&](uint32_t i) -> const ANPos & {
            return node.height == 0 ? ANSlot(table, node.items[i]).record.start
                                    : index->nodes[node.items[i]].first;
        };
        // The first item whose first slot is not kept; the one before it is searched.
        // The keys decide, but for the run of items whose key is the itemId sought.
        const uint32_t sought = pos.itemId;
        uint32_t lo = ANKeysBelowAll(node, sought);
        // The first kShortRun items of the run in order: their starts are read one after
        // another without waiting on each other, where a search within the run would wait
        // on each before the next. What is left of a longer run is halved.
        const uint32_t stop = node.count - lo > kShortRun ? lo + kShortRun : node.count;
        while (lo < stop && node.keys[lo] == sought && kept(startOf(lo))) ++lo;
        if (lo == stop && lo < node.count && node.keys[lo] == sought) {
            uint32_t hi = ANKeysBelow(node, sought, true, lo);
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (kept(startOf(mid))) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
        }
        if (lo == 0) return AN_NONE;
        if (node.height == 0) {
            if (at != nullptr) *at = lo - 1;
            return node.items[lo - 1];
        }
        n = node.items[lo - 1];
        if (node.height == 1) ANPrefetchNode(index, n);
    }
}

// Whether `end` sorts after `pos` (`strictly`), or at or after it.
bool ANReaches(const ANPos &end, const ANPos &pos, bool strictly) {
    const int16_t order = ANComparePos(end, pos);
    return strictly ? order > 0 : order >= 0;
}

}  // namespace

ANEntryIndex *ANCurrentIndex(const ANInstance *constInstance) {
    if (constInstance == nullptr) return nullptr;
    // The index is the instance's cache; every instance is a heap record of its own.
    auto *instance = const_cast<ANInstance *>(constInstance);
    const ANEntryTable *table = instance->entries;
    if (table == nullptr || table->count < ANINDEX_MIN_ENTRIES) {
        if (instance->index != nullptr) ANFreeIndex(instance);
        return nullptr;
    }
    if (instance->index == nullptr) {
        instance->index = ANBuild(table);
        return instance->index;
    }
    if (instance->index->dirtyCount != 0) ANFixDirty(table, instance->index);
    return instance->index;
}

void ANIndexLinked(ANInstance *instance, uint16_t slot, uint16_t after) {
    ANEntryIndex *index = instance->index;
    if (index == nullptr) return;
    index->stamp++;
    if (!ANTreeInsert(instance->entries, index, slot, after)) ANFreeIndex(instance);
}

void ANIndexUnlinking(ANInstance *instance, uint16_t slot) {
    ANEntryIndex *index = instance->index;
    if (index == nullptr) return;
    index->stamp++;
    ANTreeRemove(instance->entries, index, slot);
}

void ANIndexExtentChanging(ANInstance *instance, uint16_t slot) {
    ANEntryIndex *index = instance->index;
    if (index == nullptr) return;
    index->stamp++;
    if (index->dirtyCount == ANINDEX_ALL_DIRTY) return;
    if (index->dirtyCount == ANINDEX_DIRTY_SLOTS) {
        index->dirtyCount = ANINDEX_ALL_DIRTY;
        return;
    }
    index->dirty[index->dirtyCount++] = slot;
}

void ANFreeIndex(ANInstance *instance) {
    ANEntryIndex *index = instance->index;
    if (index == nullptr) return;
    ANHeapFree(index->nodes);
    ANHeapFree(index->leafOf);
    ANHeapFree(index);
    instance->index = nullptr;
}

uint16_t ANLastStartingBefore(const ANInstance *instance, const ANPos &pos, bool inclusive) {
    const ANEntryTable *table = instance->entries;
    if (table == nullptr) return AN_NONE;
    if (ANEntryIndex *index = ANReadyIndex(instance)) {
        index->foundSlot = ANTreeLastStarting(table, index, pos, inclusive, &index->foundAt);
        return index->foundSlot;
    }
    uint16_t i = table->last;
    while (i != AN_NONE) {
        const int16_t order = ANComparePos(ANSlot(table, i).record.start, pos);
        if (inclusive ? order <= 0 : order < 0) break;
        i = ANSlot(table, i).prev;
    }
    return i;
}

uint16_t ANNextReaching(const ANInstance *instance, uint16_t after, const ANPos &pos, ANReach reach,
                        bool strictly) {
    const ANEntryTable *table = instance->entries;
    if (table == nullptr) return AN_NONE;
    const auto c = static_cast<uint32_t>(reach);
    // Every entry is of class All, whose test reads only the end: not the type, which
    // may lie on another line of the slot.
    auto hit = [&](uint16_t s) {
        const ANEntry &entry = ANSlot(table, s);
        return (reach == ANReach::All || ANInReach(entry.type, c)) &&
               ANReaches(entry.record.end, pos, strictly);
    };
    ANEntryIndex *index = ANReadyIndex(instance);
    if (index == nullptr) {
        uint16_t i = after == AN_NONE ? table->first : ANSlot(table, after).next;
        while (i != AN_NONE && !hit(i)) i = ANSlot(table, i).next;
        return i;
    }
    auto holds = [&](uint16_t n) {
        const ANIndexNode &node = index->nodes[n];
        return (node.reached & (1u << c)) != 0 && ANReaches(node.farthest[c], pos, strictly);
    };
    // An end whose itemId is below that of `pos` sorts before it.
    auto may = [&pos](uint32_t groupEnd) { return groupEnd >= pos.itemId; };
    // An item whose overhang bit is clear ends before the next item's first start; when
    // that has an itemId below that of `pos`, the item ends before `pos`.
    auto pass = [&pos](const ANIndexNode &node, uint32_t i) {
        return i + 1 < node.count && !ANOverhangs(node, i) && node.keys[i + 1] < pos.itemId;
    };
    if (after != AN_NONE) {
        const uint16_t leaf = index->leafOf[after];
        const auto at = static_cast<int32_t>(ANItemPos(index->nodes[leaf], after) + 1);
        return ANSeek(index, leaf, at, true, hit, holds, may, pass);
    }
    // Range fitting asks about positions in order, mostly with the same answer: no entry
    // before the answer for the position a search was made for reaches a later position,
    // so when that answer reaches this one too (or there was none), it stands. The
    // cursor keeps the position searched for, the earliest the answer holds from, so
    // that a walk may go back over the positions it has passed without a search.
    auto &cursor = index->reach[c][strictly ? 1 : 0];
    if (cursor.stamp == index->stamp && ANPosAtOrBefore(cursor.pos, pos) &&
        (cursor.answer == AN_NONE || hit(cursor.answer))) {
        return cursor.answer;
    }
    const uint16_t found = ANDescend(index, index->root, true, hit, holds, may, pass);
    cursor.pos = pos;
    cursor.stamp = index->stamp;
    cursor.answer = found;
    return found;
}

namespace {

// ANFirstAtAnchor's answer from the text step's cursor, for a walk that has just stepped
// to the text at the anchor of `pos`: the cursor's next text entry (`textPast`, the first
// text entry of its place) has that anchor. The entries before it that share the place
// are looked at back to the place's first: those at the same anchor come first; one at
// the other anchor of the place gives AN_NONE (a search decides), since entries at the
// anchor of `pos` may then lie before it too.
uint16_t ANAnchorFromTextCursor(const ANEntryTable *table, const ANEntryIndex *index,
                                const ANPos &pos) {
    if (index == nullptr || index->textStamp != index->stamp) return AN_NONE;
    const uint16_t text = index->textPast;
    if (text == AN_NONE || !ANSameAnchor(ANSlot(table, text).record.start, pos)) return AN_NONE;
    uint16_t first = text;
    for (uint16_t i = ANSlot(table, text).prev; i != AN_NONE; i = ANSlot(table, i).prev) {
        const ANPos &start = ANSlot(table, i).record.start;
        if (ANSameAnchor(start, pos)) {
            first = i;
        } else if (ANSortsWithAnchor(start, pos)) {
            return AN_NONE;
        } else {
            break;
        }
    }
    return first;
}

}  // namespace

uint16_t ANFirstAtAnchor(const ANInstance *instance, const ANPos &pos) {
    const ANEntryTable *table = instance->entries;
    if (table == nullptr) return AN_NONE;
    const uint16_t fromCursor = ANAnchorFromTextCursor(table, instance->index, pos);
    if (fromCursor != AN_NONE) return fromCursor;
    // Every start with the anchor of `pos` sorts between the anchor's first text unit
    // and its content position; so do starts at the one other anchor that shares the
    // order with it ((i, 0xFFFFFFFF) and (i, 0)), which the scan passes over.
    const uint16_t before = ANLastStartingBefore(instance, ANAnchorTextStart(pos), false);
    for (uint16_t i = before == AN_NONE ? table->first : ANSlot(table, before).next; i != AN_NONE;
         i = ANSlot(table, i).next) {
        const ANPos &start = ANSlot(table, i).record.start;
        if (ANSameAnchor(start, pos)) return i;
        if (!ANSortsWithAnchor(start, pos)) return AN_NONE;
    }
    return AN_NONE;
}

uint16_t ANIndexTextAfter(const ANInstance *instance, const ANEntryIndex *index, const ANPos &pos) {
    const ANEntryTable *table = instance->entries;
    // The entries after `last` start at the anchor of `pos` or later; those that start
    // there, which share its place in the order, come first.
    const uint16_t last = ANTreeLastStarting(table, index, ANAnchorTextStart(pos), false);
    const uint16_t first = ANTextFrom(table, index, last, true, false);
    if (first == AN_NONE || !ANSortsWithAnchor(ANSlot(table, first).record.start, pos)) {
        return first;
    }
    return ANTextPastPlaceOf(table, index, first);
}

void ANIndexTextPlace(const ANInstance *instance, ANEntryIndex *index, const ANPos &pos,
                      uint16_t *first, uint16_t *past) {
    const ANEntryTable *table = instance->entries;
    const ANPos low = ANAnchorTextStart(pos);
    auto below = [&](uint16_t s) {
        return s != AN_NONE && ANPosBefore(ANSlot(table, s).record.start, low);
    };
    uint16_t &before = index->textBefore;
    uint16_t &at = index->textFirst;
    const bool known = index->textStamp == index->stamp && (before == AN_NONE || below(before));
    bool moved = true;
    if (known && below(at) && !below(index->textPast)) {
        // The walk has passed the first text's anchor and no further than the next one:
        // the cursor moves on by one anchor. The texts it passes sort before `pos`.
        before = at;
        at = index->textPast;
    } else if (!known || below(at)) {
        const uint16_t last = ANTreeLastStarting(table, index, low, false);
        before = last == AN_NONE ? AN_NONE : ANTextFrom(table, index, last, false, true);
        at = ANTextFrom(table, index, last, true, false);
    } else {
        moved = false;
    }
    if (moved) {
        index->textPast = at == AN_NONE ? AN_NONE : ANTextPastPlaceOf(table, index, at);
        index->textStamp = index->stamp;
    }
    *first = at;
    *past = index->textPast;
}
