// The rules of a document's annotation state, checked without allocating.
#include "store/check.h"

#include "positions/order.h"
#include "store/index.h"
#include "store/table.h"

namespace {

// What the walks of the two lists add up: slots met, and the sums of their indices
// and of their squares. Every slot met once, and no other, gives the sums of 0 to
// capacity - 1: a slot met twice where another is missing changes them.
struct ANSlotSums {
    uint32_t count;
    uint64_t sum;
    uint64_t squares;
};

// Walks one list from `head`: every link in range, each prev link naming the slot
// before, the walk ending at `tail` within `capacity` steps.
const char *ANBrokenList(const ANEntryTable *t, uint16_t head, uint16_t tail, ANSlotSums *sums,
                         uint32_t *length) {
    uint16_t before = AN_NONE;
    *length = 0;
    for (uint16_t i = head; i != AN_NONE; i = ANSlot(t, i).next) {
        if (i >= t->capacity) return "a list links a slot out of range";
        if (ANSlot(t, i).prev != before) return "a list has a wrong prev link";
        // A walk longer than the table has met a slot twice.
        if (++*length > t->capacity) return "a list runs in a circle";
        ++sums->count;
        sums->sum += i;
        sums->squares += uint64_t{i} * i;
        before = i;
    }
    return before == tail ? nullptr : "a list's tail field is wrong";
}

const char *ANBrokenEntryRule(const ANEntry &e, const ANEntry *before) {
    if (e.type < AN_TYPE_HILITE || e.type > AN_TYPE_CUTMARK) return "an entry has a bad type";
    if (ANPosBefore(e.record.end, e.record.start)) return "an entry starts after its end";
    if (before != nullptr && ANPosBefore(e.record.start, before->record.start)) {
        return "an entry starts before the entry ahead of it";
    }
    const ANAnnoRecord &r = e.record;
    if (e.type == AN_TYPE_TEXT &&
        (r.textBuffer == nullptr || r.textCapacity <= r.textLength || r.text != nullptr)) {
        return "a text entry does not own a buffer longer than its text";
    }
    return nullptr;
}

const char *ANBrokenTableRule(const ANEntryTable *t) {
    const uint32_t capacity = t->capacity;
    if (capacity == 0 || capacity % ANTABLE_GROWTH != 0 || capacity > ANTABLE_MAX_CAPACITY) {
        return "the capacity is not a growth step within the limit";
    }
    if (t->room < capacity || t->room > ANTABLE_MAX_CAPACITY) {
        return "the block has no room for the capacity";
    }
    uint32_t listed = 0;
    uint32_t free = 0;
    ANSlotSums sums{0, 0, 0};
    const char *why = ANBrokenList(t, t->first, t->last, &sums, &listed);
    if (why == nullptr) why = ANBrokenList(t, t->freeFirst, t->freeLast, &sums, &free);
    if (why != nullptr) return why;
    const uint64_t n = capacity;
    if (sums.count != n || sums.sum != n * (n - 1) / 2 ||
        sums.squares != (n - 1) * n * (2 * n - 1) / 6) {
        return "the lists do not cover every slot once";
    }
    if (t->count != listed) return "count is not the ordered list's length";
    if (free == 0) return "no free slot is left";
    if (t->full != 0 && free != 1) return "full is set with more than one free slot";
    bool text = false;
    const ANEntry *before = nullptr;
    for (uint16_t i = t->first; i != AN_NONE; i = ANSlot(t, i).next) {
        const ANEntry &e = ANSlot(t, i);
        why = ANBrokenEntryRule(e, before);
        if (why != nullptr) return why;
        text |= ANIsTextType(e.type);
        before = &e;
    }
    return text && t->hasText == 0 ? "hasText is not set though text is listed" : nullptr;
}

// A walk of the index tree in list order, held against the ordered list.
struct ANIndexWalk {
    const ANEntryTable *table;
    const ANEntryIndex *index;
    uint16_t expected;  // the listed slot the leaves must name next
    bool exact;         // the starts and ends are current (no in-place change awaits them)
    uint32_t nodes;     // nodes met in the tree so far
};

// What a subtree adds up to, as its node keeps it.
struct ANSubtree {
    bool listed = false;  // the subtree has an entry, whose start `first` is
    ANPos first = {};
    uint32_t texts = 0;
    uint16_t reached = 0;
    ANPos farthest[ANREACH_CLASSES] = {};
};

void ANWiden(ANSubtree &sums, uint32_t c, const ANPos &end) {
    const auto bit = static_cast<uint16_t>(1u << c);
    if ((sums.reached & bit) == 0 || ANPosBefore(sums.farthest[c], end)) sums.farthest[c] = end;
    sums.reached |= bit;
}

constexpr const char *kOverhangWrong =
    "an index node says an item ends before the next one starts, and it does not";

const char *ANBrokenNode(ANIndexWalk &w, uint16_t n, uint16_t parent, ANSubtree *sums) {
    const ANEntryIndex *x = w.index;
    if (n >= x->nodeCapacity) return "an index node is out of range";
    const ANIndexNode &node = x->nodes[n];
    if (++w.nodes > x->nodeCapacity) return "the index tree meets a node twice";
    if (node.parent != parent) return "an index node names a wrong parent";
    if (node.count > ANINDEX_NODE_ITEMS || (node.count == 0 && parent != AN_NONE)) {
        return "an index node holds no items or too many";
    }
    for (uint32_t i = node.count; i < ANINDEX_NODE_ITEMS; ++i) {
        if (node.keys[i] != ANINDEX_NO_KEY) return "an index node keeps a key past its items";
    }
    for (uint32_t b = 0; b < ANINDEX_NODE_ITEMS / ANINDEX_KEY_BLOCK; ++b) {
        if (node.blockKeys[b] != node.keys[size_t{b} * ANINDEX_KEY_BLOCK]) {
            return "an index node keeps a wrong block key";
        }
    }
    ANSubtree own;
    // The farthest end of the item before, for its overhang bit.
    bool priorEnds = false;
    ANPos priorEnd{};
    auto overhangTrue = [&](uint32_t i, const ANPos &first) {
        if (i == 0 || !priorEnds || !w.exact) return true;
        return ANOverhangs(node, i - 1) || ANPosBefore(priorEnd, first);
    };
    for (uint32_t i = 0; i < node.count; ++i) {
        const uint16_t item = node.items[i];
        if (node.height == 0) {
            if (item != w.expected) return "the index leaves do not hold the ordered list";
            if (item >= x->slotCapacity || x->leafOf[item] != n) return "leafOf names a wrong leaf";
            const ANEntry &entry = ANSlot(w.table, item);
            if (w.exact && node.keys[i] != entry.record.start.itemId) {
                return "an index leaf keeps a wrong key";
            }
            if (w.exact && node.groupEnds[i / ANINDEX_GROUP_ITEMS] < entry.record.end.itemId) {
                return "an index node's group figure is below an end it holds";
            }
            if (!overhangTrue(i, entry.record.start)) return kOverhangWrong;
            if (ANIsTextType(entry.type) != ANMayHoldText(node, i)) {
                return "an index leaf's text bit says other than its slot's type";
            }
            priorEnds = true;
            priorEnd = entry.record.end;
            if (i == 0) own.first = entry.record.start;
            own.listed = true;
            own.texts += ANIsTextType(entry.type) ? 1 : 0;
            for (uint32_t c = 0; c < ANREACH_CLASSES; ++c) {
                if (ANInReach(entry.type, c)) ANWiden(own, c, entry.record.end);
            }
            w.expected = entry.next;
            continue;
        }
        if (item < x->nodeCapacity && x->nodes[item].height + 1 != node.height) {
            return "an index node's children are not one level below it";
        }
        ANSubtree child;
        const char *why = ANBrokenNode(w, item, n, &child);
        if (why != nullptr) return why;
        if (node.keys[i] != x->nodes[item].first.itemId) return "an index node keeps a wrong key";
        if (w.exact && (child.reached & 1u) != 0 &&
            node.groupEnds[i / ANINDEX_GROUP_ITEMS] < child.farthest[0].itemId) {
            return "an index node's group figure is below an end it holds";
        }
        if (child.listed && !overhangTrue(i, child.first)) return kOverhangWrong;
        if (child.texts != 0 && !ANMayHoldText(node, i)) {
            return "an index node says an item holds no text entry, and it does";
        }
        priorEnds = (child.reached & 1u) != 0;
        priorEnd = child.farthest[0];
        if (i == 0) own.first = child.first;
        own.listed = own.listed || child.listed;
        own.texts += child.texts;
        for (uint32_t c = 0; c < ANREACH_CLASSES; ++c) {
            if ((child.reached & (1u << c)) != 0) ANWiden(own, c, child.farthest[c]);
        }
    }
    if (node.texts != own.texts) return "an index node counts its text entries wrong";
    if (w.exact && own.listed && !ANPosEqual(node.first, own.first)) {
        return "an index node names a wrong first start";
    }
    for (uint32_t c = 0; w.exact && c < ANREACH_CLASSES; ++c) {
        const uint32_t bit = 1u << c;
        if ((node.reached & bit) != (own.reached & bit) ||
            ((own.reached & bit) != 0 && !ANPosEqual(node.farthest[c], own.farthest[c]))) {
            return "an index node names a wrong farthest end";
        }
    }
    *sums = own;
    return nullptr;
}

// The index's cursors, where current (their stamp the index's), hold what a search would
// answer: the text cursor a listed text entry, a text entry listed before it, and the first
// text entry past its anchor's place; each reach cursor the first entry of its class reaching
// its position. Run once the tree is known sound, so that every listed slot is in range.
const char *ANBrokenCursors(const ANEntryTable *t, const ANEntryIndex *x) {
    if (x->textStamp == x->stamp) {
        const uint16_t first = x->textFirst;
        bool beforeMet = x->textBefore == AN_NONE;
        bool firstMet = false;
        uint16_t past = AN_NONE;
        for (uint16_t i = t->first; i != AN_NONE; i = ANSlot(t, i).next) {
            const ANEntry &e = ANSlot(t, i);
            if (!ANIsTextType(e.type)) continue;
            if (firstMet && past == AN_NONE &&
                !ANSortsWithAnchor(e.record.start, ANSlot(t, first).record.start)) {
                past = i;
            }
            if (i == first) firstMet = beforeMet;  // the entry before it met first
            if (i == x->textBefore && !firstMet) beforeMet = true;
        }
        if (!beforeMet || (first != AN_NONE && !firstMet) || past != x->textPast) {
            return "the index's text cursor names wrong entries";
        }
    }
    if (x->aheadStamp == x->stamp) {
        // The first text whose anchor's place follows the memo's lower place.
        bool found = false;
        ANPos text{};
        for (uint16_t i = t->first; i != AN_NONE && !found; i = ANSlot(t, i).next) {
            const ANEntry &e = ANSlot(t, i);
            text = ANAnchorTextStart(e.record.start);
            found = ANIsTextType(e.type) && ANAnchorKey(text) > x->aheadLow;
        }
        if (found ? x->aheadHigh != ANAnchorKey(text) || !ANPosEqual(text, x->ahead)
                  : x->aheadHigh != UINT64_MAX) {
            return "the index's text memo gives a wrong next text position";
        }
    }
    for (uint32_t c = 0; c < ANREACH_CLASSES; ++c) {
        for (uint32_t strict = 0; strict < 2; ++strict) {
            const auto &cursor = x->reach[c][strict];
            if (cursor.stamp != x->stamp) continue;
            uint16_t i = t->first;
            while (i != AN_NONE) {
                const ANEntry &e = ANSlot(t, i);
                const int16_t order = ANComparePos(e.record.end, cursor.pos);
                if (ANInReach(e.type, c) && (strict != 0 ? order > 0 : order >= 0)) break;
                i = e.next;
            }
            if (i != cursor.answer) return "an index reach cursor names a wrong entry";
        }
    }
    return nullptr;
}

// The index, when there is one: its leaves, left to right, hold the ordered list;
// leafOf names the leaf of every listed slot and of no other; each node's text count,
// first start and farthest ends are its subtree's and each item's key the itemId of its
// first start (once in-place changes are taken in; a child's key always its `first`'s); the
// cursors hold what a search would answer.
const char *ANBrokenIndexRule(const ANInstance *instance) {
    const ANEntryIndex *x = instance->index;
    const ANEntryTable *t = instance->entries;
    if (x == nullptr) return nullptr;
    if (t == nullptr) return "an index is kept without a table";
    ANIndexWalk w{t, x, t->first, x->dirtyCount == 0, 0};
    ANSubtree all;
    const char *why = ANBrokenNode(w, x->root, AN_NONE, &all);
    if (why != nullptr) return why;
    if (w.expected != AN_NONE) return "the index leaves do not hold the ordered list";
    const ANIndexNode &root = x->nodes[x->root];
    if (root.height != 0 && root.count < 2) return "an inner root has a single child";
    // Every node of the pool is in the tree or in the free chain.
    uint32_t free = 0;
    for (uint16_t n = x->freeNodes; n != AN_NONE && free <= x->nodeCapacity;
         n = x->nodes[n].parent) {
        if (n >= x->nodeCapacity) return "the free chain names a node out of range";
        ++free;
    }
    if (free != x->freeCount || w.nodes + free != x->nodeCapacity) {
        return "the index loses nodes or counts its free chain wrong";
    }
    uint32_t named = 0;
    for (uint32_t s = 0; s < x->slotCapacity; ++s) named += x->leafOf[s] != AN_NONE ? 1 : 0;
    if (named != t->count) return "leafOf names a slot that is not listed";
    return ANBrokenCursors(t, x);
}

}  // namespace

const char *ANBrokenStateRule(const ANInstance *instance) {
    if (instance == nullptr) return nullptr;
    const ANEntryTable *t = instance->entries;
    if (t != nullptr) {
        const char *why = ANBrokenTableRule(t);
        if (why != nullptr) return why;
    }
    const char *why = ANBrokenIndexRule(instance);
    if (why != nullptr) return why;
    if (instance->hoverEntry == AN_NONE) return nullptr;
    if (t != nullptr) {
        for (uint16_t i = t->first; i != AN_NONE; i = ANSlot(t, i).next) {
            if (i == instance->hoverEntry) return nullptr;
        }
    }
    return "the hover entry is not listed";
}
