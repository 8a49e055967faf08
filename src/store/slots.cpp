// Making and growing the annotation table, taking and giving back slots, moving
// entries within the ordered list, and the caller blocks no entry holds any more.
#include "hosts/heap.h"
#include "store/index.h"
#include "store/store.h"

namespace {

// The orphan array grows by this many entries at a time: the ninth kept block takes it from 8 to
// 16 entries, 128 bytes.
constexpr uint32_t kOrphanGrowth = 8;  // kept blocks, in records of 8 bytes

// Links slots [from, to) into a free-list chain in increasing order, hanging it
// after `tail` (AN_NONE: the chain is the whole free list).
void ANChainFreeSlots(ANEntryTable *table, uint16_t from, uint16_t to) {
    // The old tail is read before the loop so that the first new slot can point back to it. `i` is
    // 32-bit, so `i + 1` cannot wrap at the top of the 16-bit range.
    const uint16_t tail = table->freeLast;
    for (uint32_t i = from; i < to; ++i) {
        ANEntry &slot = ANSlot(table, static_cast<uint16_t>(i));
        slot.prev = i == from ? tail : static_cast<uint16_t>(i - 1);
        slot.next = i + 1 == to ? AN_NONE : static_cast<uint16_t>(i + 1);
        slot.type = 0;
        slot.flags = 0;
    }
    if (tail == AN_NONE) {
        table->freeFirst = from;
    } else {
        ANSlot(table, tail).next = from;
    }
    table->freeLast = static_cast<uint16_t>(to - 1);
}

}  // namespace

ANEntryTable *ANMakeTable() {
    auto *table = static_cast<ANEntryTable *>(ANHeapAlloc(ANTableBytes(ANTABLE_GROWTH), true));
    if (table == nullptr) return nullptr;
    table->count = 0;
    table->capacity = ANTABLE_GROWTH;
    table->first = AN_NONE;
    table->last = AN_NONE;
    table->freeFirst = AN_NONE;
    table->freeLast = AN_NONE;
    table->full = 0;
    table->hasText = 0;
    table->room = ANTABLE_GROWTH;
    // Slots 0 to 9 form the whole free list: freeFirst 0, freeLast 9.
    ANChainFreeSlots(table, 0, ANTABLE_GROWTH);
    return table;
}

uint32_t ANGrowTable(ANEntryTable **table) {
    ANEntryTable *old = *table;
    // The sum is kept in 32 bits so that passing the limit is caught rather than wrapped: 65530 +
    // 10 = 65540 exceeds ANTABLE_MAX_CAPACITY, so `full` is set.
    const uint32_t grown = static_cast<uint32_t>(old->capacity) + ANTABLE_GROWTH;
    if (grown > ANTABLE_MAX_CAPACITY) {
        old->full = 1;
        return AN_ERR_NOMEM;
    }
    const auto capacity = static_cast<uint16_t>(grown);
    ANEntryTable *table2 = old;
    // The block is reallocated only when the new capacity passes `room`. Growing 20 to 30 with
    // room 25 gives room 30 + 30/4 = 37, so the step to 40 reallocates again but reaches room 50,
    // and the step to 50 needs no copy.
    if (capacity > old->room) {
        // Room ahead first; when that much is not to be had, just the step.
        uint32_t room = ANTableRoomFor(capacity);
        table2 = static_cast<ANEntryTable *>(ANHeapReAlloc(old, ANTableBytes(room)));
        if (table2 == nullptr) {
            room = capacity;
            table2 = static_cast<ANEntryTable *>(ANHeapReAlloc(old, ANTableBytes(room)));
        }
        if (table2 == nullptr) return AN_ERR_NOMEM;
        table2->room = room;
    }
    // The capacity is read through table2 because the block may have moved.
    const uint16_t oldCapacity = table2->capacity;
    table2->capacity = capacity;
    // The new slots hang after freeLast, so never-used slots stay at the tail in increasing order.
    ANChainFreeSlots(table2, oldCapacity, capacity);
    *table = table2;
    return AN_OK;
}

uint16_t ANTakeSlot(ANEntryTable *table) {
    const uint16_t slot = table->freeFirst;
    if (slot == AN_NONE) return AN_NONE;
    const uint16_t following = ANSlot(table, slot).next;
    table->freeFirst = following;
    if (following == AN_NONE) {
        table->freeLast = AN_NONE;
    } else {
        // The new head of the free list must have no predecessor.
        ANSlot(table, following).prev = AN_NONE;
    }
    ANEntry &entry = ANSlot(table, slot);
    entry.next = AN_NONE;
    entry.prev = AN_NONE;
    return slot;
}

void ANReleaseSlot(ANInstance *instance, uint16_t slot) {
    ANEntryTable *table = instance->entries;
    // A hover pointing at this slot would otherwise name a free slot, or a later entry that reuses
    // it.
    if (instance->hoverEntry == slot) ANResetHover(instance);
    ANEntry &entry = ANSlot(table, slot);
    entry.prev = AN_NONE;
    // Pushing onto the front makes released slots the first to be reused.
    entry.next = table->freeFirst;
    if (table->freeFirst == AN_NONE) {
        table->freeLast = slot;
    } else {
        ANSlot(table, table->freeFirst).prev = slot;
    }
    table->freeFirst = slot;
    table->count--;
    // A slot is free again, so the table is no longer treated as full.
    table->full = 0;
}

void ANListInsertAfter(ANInstance *instance, uint16_t slot, uint16_t after) {
    ANEntryTable *table = instance->entries;
    ANEntry &entry = ANSlot(table, slot);
    // The successor is found before any link changes; AN_NONE for `after` puts the slot at the
    // head.
    const uint16_t before = after == AN_NONE ? table->first : ANSlot(table, after).next;
    entry.prev = after;
    entry.next = before;
    if (after == AN_NONE) {
        table->first = slot;
    } else {
        ANSlot(table, after).next = slot;
    }
    if (before == AN_NONE) {
        table->last = slot;
    } else {
        ANSlot(table, before).prev = slot;
    }
    // The index learns of the link only once both neighbours point at the slot.
    ANIndexLinked(instance, slot, after);
}

void ANListRemove(ANInstance *instance, uint16_t slot) {
    // The index is told first, while the slot's neighbours are still linked to it.
    ANIndexUnlinking(instance, slot);
    ANEntryTable *table = instance->entries;
    const ANEntry &entry = ANSlot(table, slot);
    if (entry.prev == AN_NONE) {
        table->first = entry.next;
    } else {
        ANSlot(table, entry.prev).next = entry.next;
    }
    if (entry.next == AN_NONE) {
        table->last = entry.prev;
    } else {
        ANSlot(table, entry.next).prev = entry.prev;
    }
}

void ANRestoreOrder(ANInstance *instance, const ANPos &anchor, uint16_t from) {
    ANEntryTable *table = instance->entries;
    if (table == nullptr || table->first == AN_NONE) return;
    // The pass begins one entry after `from` or after the head, so every entry it looks at has a
    // predecessor to compare with.
    uint16_t current = ANSlot(table, from == AN_NONE ? table->first : from).next;
    while (current != AN_NONE) {
        const ANEntry &entry = ANSlot(table, current);
        if (ANStartPastAnchor(entry.record.start, anchor)) break;
        const uint16_t following = entry.next;
        const ANPos &start = entry.record.start;
        if (ANPosBefore(start, ANSlot(table, entry.prev).record.start)) {
            // The predecessor is already known to sort after `start`, so the search begins one
            // further back. Ties stop it, which keeps equal starts in their order. Starts 1,3,5,2:
            // 2 passes 3 and stops at 1, giving 1,2,3,5.
            uint16_t after = ANSlot(table, entry.prev).prev;
            while (after != AN_NONE && ANPosBefore(start, ANSlot(table, after).record.start)) {
                after = ANSlot(table, after).prev;
            }
            ANListRemove(instance, current);
            ANListInsertAfter(instance, current, after);
        }
        // `following` was saved before the move, so the pass resumes where the moved entry had
        // been.
        current = following;
    }
}

ANEntry &ANEntryToChange(ANInstance *instance, uint16_t slot) {
    // The index is told before the caller changes start or end through the returned reference.
    ANIndexExtentChanging(instance, slot);
    return ANSlot(instance->entries, slot);
}

void ANKeepOrphanBlock(ANInstance *instance, uint64_t block) {
    // 0 stands for no block.
    if (block == 0) return;
    if (instance->orphanCount == instance->orphanCapacity) {
        const uint32_t capacity = instance->orphanCapacity + kOrphanGrowth;
        const size_t bytes = sizeof(uint64_t) * capacity;
        void *grown = instance->orphans == nullptr ? ANHeapAlloc(bytes)
                                                   : ANHeapReAlloc(instance->orphans, bytes);
        // When growth fails the block is not recorded, and the array stays as it was.
        if (grown == nullptr) return;
        instance->orphans = static_cast<uint64_t *>(grown);
        instance->orphanCapacity = capacity;
    }
    instance->orphans[instance->orphanCount++] = block;
}

void ANFreeOrphanBlocks(ANInstance *instance) {
    const ANEntryTable *table = instance->entries;
    for (uint32_t k = 0; k < instance->orphanCount; ++k) {
        const uint64_t block = instance->orphans[k];
        bool held = false;
        // A block kept twice is freed only at its first occurrence.
        for (uint32_t j = 0; j < k && !held; ++j) held = instance->orphans[j] == block;
        // A block that an entry still owns is left to be freed with the entries' blocks.
        for (uint16_t i = table != nullptr ? table->first : AN_NONE; i != AN_NONE && !held;
             i = ANSlot(table, i).next) {
            const ANEntry &entry = ANSlot(table, i);
            held = (entry.flags & ANENTRY_OWNS_USERDATA) != 0 && entry.record.userData == block;
        }
        // NOLINTNEXTLINE(performance-no-int-to-ptr): userData holds the block
        if (!held) ANHeapFree(reinterpret_cast<void *>(static_cast<uintptr_t>(block)));
    }
    // The array and its capacity are kept for later blocks; only the count is reset.
    instance->orphanCount = 0;
}
