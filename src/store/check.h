// The rules a document's annotation state keeps between operations, checked in one
// place: by the library itself after every change in the builds that check
// (AN_CHECK_STATE), and by the tests, which compile this checker in.
#ifndef ANNO_STORE_CHECK_H
#define ANNO_STORE_CHECK_H

#include "hosts/check.h"
#include "store/instance.h"
#include "store/table.h"

// The first rule the state breaks, or null when all hold (also for a null state or
// one without a table): both lists of the table consistent and together covering
// every slot once; `count` the ordered list's length; at least one free slot;
// capacity a step of ANTABLE_GROWTH up to ANTABLE_MAX_CAPACITY, within the block's
// room; `full` only with one free slot left; every entry of a type 1 to 7 with its start
// at or before its end; starts never decreasing along the list; `hasText` set when a
// text entry is listed; every type-5 entry owning a buffer longer than its text and
// keeping no caller text; the hover entry, if any, listed; the lookup index, if any,
// holding the ordered list with its counts, farthest ends and keys right, every node of
// its pool accounted for, and its cursors answering as a search would. Reads only;
// allocates nothing.
const char *ANBrokenStateRule(const ANInstance *instance);

// Tables larger than this are not checked after every change, which would make
// filling them quadratic; the tests check them where they end.
constexpr uint16_t ANCHECK_MAX_ENTRIES = 2048;

#if defined(ANNO_CHECKS)
#define AN_CHECK_STATE(instance)                                                               \
    do {                                                                                       \
        const ANInstance *checked_ = (instance);                                               \
        if (checked_->entries == nullptr || checked_->entries->count <= ANCHECK_MAX_ENTRIES) { \
            const char *broken_ = ANBrokenStateRule(checked_);                                 \
            if (broken_ != nullptr) ANCheckFailed(__FILE__, __LINE__, broken_);                \
        }                                                                                      \
    } while (false)
#else
#define AN_CHECK_STATE(instance) ((void)0)
#endif

#endif  // ANNO_STORE_CHECK_H
