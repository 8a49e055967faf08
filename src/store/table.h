// The annotation table of a document: fixed-size slots in one heap block, linked by
// 16-bit slot indices into the ordered list (document order of start) and the free
// list.
#ifndef ANNO_STORE_TABLE_H
#define ANNO_STORE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "anno/anno.h"

constexpr uint16_t ANTABLE_GROWTH = 10;
constexpr uint16_t ANTABLE_MAX_CAPACITY = 65530;

// Entry flags (library bookkeeping beside the record).
constexpr uint16_t ANENTRY_OWNS_USERDATA = 0x1;  // userData is a heap block the caller gave

struct ANEntry {
    uint16_t next;  // ordered list, or free list
    uint16_t prev;
    uint16_t type;   // 1..7; meaningless in a free slot
    uint16_t flags;  // ANENTRY_*
    ANAnnoRecord record;
};
static_assert(sizeof(ANEntry) == 104, "ANEntry is 104 bytes");
static_assert(offsetof(ANEntry, record) == 8, "ANEntry.record");

struct ANEntryTable {
    uint16_t count;
    uint16_t capacity;
    uint16_t first;
    uint16_t last;
    uint16_t freeFirst;
    uint16_t freeLast;
    uint32_t full;     // 1 once the capacity could not grow within 16 bits
    uint32_t hasText;  // 1 once a type-5 or type-6 entry was inserted
    // Slots the block has room for, `capacity` or more: the block is reallocated ahead
    // by a quarter, so that growing by ANTABLE_GROWTH slots does not copy a large table
    // every ten insertions, while `capacity` and the free list still grow in those steps.
    uint32_t room;
    // followed by `room` ANEntry slots, of which the first `capacity` are the table's
};
static_assert(sizeof(ANEntryTable) == 24, "ANEntryTable header is 24 bytes");
static_assert(sizeof(ANEntryTable) % alignof(ANEntry) == 0, "slots follow the header aligned");

// The slot array that follows the header.
inline ANEntry *ANSlots(ANEntryTable *table) { return reinterpret_cast<ANEntry *>(table + 1); }
inline const ANEntry *ANSlots(const ANEntryTable *table) {
    return reinterpret_cast<const ANEntry *>(table + 1);
}
inline ANEntry &ANSlot(ANEntryTable *table, uint16_t index) { return ANSlots(table)[index]; }
inline const ANEntry &ANSlot(const ANEntryTable *table, uint16_t index) {
    return ANSlots(table)[index];
}

// Zeroes `record` in two halves. For the whole record at once g++ picks a string
// instruction, whose start-up costs some processors ten times what plain stores do, and
// every addition clears two or three records.
inline void ANZeroRecord(ANAnnoRecord *record) {
    constexpr size_t kHalf = sizeof(ANAnnoRecord) / 2;
    auto *bytes = reinterpret_cast<unsigned char *>(record);
    std::memset(bytes, 0, kHalf);
    std::memset(bytes + kHalf, 0, sizeof(ANAnnoRecord) - kHalf);
}

// Bytes of a table block with room for `slots` slots.
inline size_t ANTableBytes(uint32_t slots) {
    return sizeof(ANEntryTable) + sizeof(ANEntry) * slots;
}

// The room a table block is given when it must grow to hold `capacity` slots: a
// quarter more, within the table's limit.
inline uint32_t ANTableRoomFor(uint32_t capacity) {
    const uint32_t ahead = capacity + capacity / 4;
    return ahead < ANTABLE_MAX_CAPACITY ? ahead : ANTABLE_MAX_CAPACITY;
}

// Whether entries of `type` hold annotation text: type-5 text and type-6 placeholders.
inline bool ANIsTextType(uint16_t type) {
    return type == AN_TYPE_TEXT || type == AN_TYPE_PLACEHOLDER;
}

// Whether entries of `type` have a start and an end of their own (highlights, ranges
// and cut markers); the other types are points, whose end is one step after the start.
inline bool ANHasExtent(uint16_t type) {
    return type == AN_TYPE_HILITE || type == AN_TYPE_RANGE || type == AN_TYPE_CUTMARK;
}

// Units of annotation text an entry holds: its text for type 5, one for type 6, none
// for the other types.
inline uint32_t ANTextUnits(const ANEntry &entry) {
    if (entry.type == AN_TYPE_TEXT) return entry.record.textLength;
    return entry.type == AN_TYPE_PLACEHOLDER ? 1 : 0;
}

// Text buffers of type-5 entries grow in steps of this many units.
constexpr uint32_t ANTEXT_GROWTH = 64;

// The capacity, in units, a text buffer needs to hold `units` with room to spare: the
// smallest step above `current` (0 for a new buffer) that is greater than `units`.
// False when that does not fit the 32-bit field.
inline bool ANTextCapacityFor(uint64_t units, uint32_t current, uint32_t *capacity) {
    uint64_t grown = current;
    if (grown <= units) grown += ((units - grown) / ANTEXT_GROWTH + 1) * ANTEXT_GROWTH;
    if (grown > UINT32_MAX) return false;
    *capacity = static_cast<uint32_t>(grown);
    return true;
}

// Frees a table block with the text buffers of its type-5 entries.
void ANFreeTable(ANEntryTable *table);

#endif  // ANNO_STORE_TABLE_H
