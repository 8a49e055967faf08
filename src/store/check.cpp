// The rules of a document's annotation state, checked without allocating.
#include "store/check.h"

#include "positions/order.h"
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

}  // namespace

const char *ANBrokenStateRule(const ANInstance *instance) {
    if (instance == nullptr) return nullptr;
    const ANEntryTable *t = instance->entries;
    if (t != nullptr) {
        const char *why = ANBrokenTableRule(t);
        if (why != nullptr) return why;
    }
    if (instance->hoverEntry == AN_NONE) return nullptr;
    if (t != nullptr) {
        for (uint16_t i = t->first; i != AN_NONE; i = ANSlot(t, i).next) {
            if (i == instance->hoverEntry) return nullptr;
        }
    }
    return "the hover entry is not listed";
}
