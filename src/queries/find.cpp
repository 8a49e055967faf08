// Finding one annotation by tag and position along the ordered list.
#include "positions/order.h"
#include "queries/queries.h"
#include "store/index.h"
#include "store/stepping.h"
#include "store/table.h"

namespace {

constexpr uint32_t kLastKind = ANFIND_AT;

// Tags of 0 or with bit 31 set switch the rejection rules of kinds 3 and 4.
bool ANSpecialTag(uint32_t tag) { return tag == 0 || (tag & ANTAG_PROTECTED) != 0; }

bool ANPassesTag(const ANFindRecord &find, const ANEntry &entry) {
    if ((find.mode & ANFIND_MASK) != 0) return (entry.record.tag & find.tag) == find.tag;
    if ((find.mode & ANFIND_EQUAL) != 0) return entry.record.tag == find.tag;
    return false;
}

// Kind 3: end entries that the key names, or whose end is on an item itself.
bool ANRejectedByKeyAnchor(const ANFindRecord &find, const ANEntry &entry) {
    const ANPos &end = entry.record.end;
    if (ANSpecialTag(find.tag)) {
        return end.kind == find.key.itemId && end.textIndex == find.key.subItemId;
    }
    return end.kind != ANPOS_NOSUBITEM && end.subItemId == ANPOS_NOSUBITEM;
}

// Kind 4: entries that end on an item itself.
bool ANRejectedByTextEnd(const ANFindRecord &find, const ANEntry &entry) {
    if (ANSpecialTag(find.tag)) return false;
    return entry.record.end.subItemId == ANPOS_NOSUBITEM;
}

// Whether `entry` is where a walk of `kind` may start testing tags.
bool ANIsCandidate(const ANFindRecord &find, uint32_t kind, bool afterPrevious,
                   const ANEntry &entry) {
    const ANAnnoRecord &r = entry.record;
    switch (kind) {
        case ANFIND_BEFORE:
            return ANPosAtOrBefore(r.end, find.key) && !ANRejectedByKeyAnchor(find, entry);
        case ANFIND_AFTER:
            return ANPosBefore(find.key, r.start) &&
                   (!afterPrevious || ANPosBefore(find.foundEnd, r.start)) &&
                   !ANRejectedByTextEnd(find, entry);
        case ANFIND_FROM:
            return ANPosAtOrBefore(find.key, r.start);
        default:  // first and last: every entry
            return true;
    }
}

// The entries that cover the key, in list order, are those that end after it up to the
// first that starts after it.
uint16_t ANFindCovering(const ANInstance *instance, const ANFindRecord &find) {
    const ANEntryTable *table = instance->entries;
    for (uint16_t i = ANNextReaching(instance, AN_NONE, find.key, ANReach::All, true); i != AN_NONE;
         i = ANNextReaching(instance, i, find.key, ANReach::All, true)) {
        const ANEntry &entry = ANSlot(table, i);
        if (ANPosBefore(find.key, entry.record.start)) break;
        if (ANPassesTag(find, entry)) return i;
    }
    return AN_NONE;
}

// Where a walk of `kind` begins: past the entries that cannot be its candidate. Those
// that start at or before the key (before it, for the walk from the key) come before
// every candidate of the walks after and from the key; those that start after the key
// end after it, so the walk back from the key begins before them.
uint16_t ANFindStart(const ANInstance *instance, const ANFindRecord &find, uint32_t kind) {
    const ANEntryTable *table = instance->entries;
    if (kind == ANFIND_FIRST) return table->first;
    if (kind == ANFIND_LAST) return table->last;
    const bool before = kind == ANFIND_BEFORE;
    const uint16_t last = ANLastStartingBefore(instance, find.key, kind != ANFIND_FROM);
    if (before) return last;
    return last == AN_NONE ? table->first : ANSlot(table, last).next;
}

uint16_t ANFindWalking(const ANInstance *instance, const ANFindRecord &find, uint32_t kind,
                       bool afterPrevious) {
    const ANEntryTable *table = instance->entries;
    const bool backward = kind == ANFIND_LAST || kind == ANFIND_BEFORE;
    bool candidateMet = false;
    for (uint16_t i = ANFindStart(instance, find, kind); i != AN_NONE;) {
        const ANEntry &entry = ANSlot(table, i);
        // Once the candidate is met, only the tag test applies.
        if (!candidateMet) candidateMet = ANIsCandidate(find, kind, afterPrevious, entry);
        if (candidateMet && ANPassesTag(find, entry)) return i;
        i = backward ? entry.prev : entry.next;
    }
    return AN_NONE;
}

// The first position of the text of a type-5 or type-6 entry: its start less its
// units inside the text, or, for the last text at its anchor (whose start is the
// anchor's content position), the units at the anchor counted by walking them.
void ANTextEntryStart(const ANInstance *instance, const ANEntry &entry, ANPos *first) {
    const ANPos &start = entry.record.start;
    const uint32_t units = ANTextUnits(entry);
    *first = ANPos{start.itemId, start.subItemId, ANPOS_ANNOTEXT, start.textIndex - units};
    if (start.kind == ANPOS_ANNOTEXT) return;
    ANPos at = ANAnchorTextStart(start);
    uint32_t steps = 0;
    for (;;) {
        // Only the text step moves within the anchor's text; where it gives nothing
        // more there, the walk would go on to the anchor's content.
        ANPos following{};
        const uint32_t rc = ANNextTextPos(instance, at, &following);
        ++steps;
        if (rc != AN_OK || !ANSameAnchor(following, at) || !ANPosBefore(at, following)) break;
        at = following;
    }
    first->textIndex = steps - units;
}

}  // namespace

uint32_t ANFindIn(const ANInstance *instance, uint16_t flags, ANFindRecord *find) {
    const ANEntryTable *table = instance->entries;
    const uint32_t kind = find->mode & ANFIND_KINDMASK;
    if (table == nullptr || kind < ANFIND_FIRST || kind > kLastKind) {
        return AN_ERR_NOTFOUND;
    }

    const bool afterPrevious = (flags & ANFIND_AFTER_PREVIOUS) != 0;
    const uint16_t found = kind == ANFIND_AT ? ANFindCovering(instance, *find)
                                             : ANFindWalking(instance, *find, kind, afterPrevious);
    if (found == AN_NONE) return AN_ERR_NOTFOUND;

    const ANEntry &entry = ANSlot(table, found);
    if (entry.type == AN_TYPE_TEXT || entry.type == AN_TYPE_PLACEHOLDER) {
        ANPos first{};
        ANTextEntryStart(instance, entry, &first);
        find->foundStart = first;
        find->foundEnd = entry.record.start;
    } else {
        find->foundStart = entry.record.start;
        find->foundEnd = entry.record.end;
    }
    find->foundTag = entry.record.tag;
    find->foundUserData = entry.record.userData;
    return AN_OK;
}
