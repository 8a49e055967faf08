// Stepping through content positions: items and their characters as the chunker
// numbers them.
#include "positions/stepping.h"

#include "positions/order.h"

namespace {

// The characters of a text item, as the chunker describes them.
struct ANItemChars {
    bool text;       // a text item with at least one character
    uint32_t first;  // first character id
    uint32_t last;   // last character id
};

ANItemChars ANCharsOf(const CHItemInfo &info) {
    ANItemChars chars{false, 0, 0};
    if (info.field1 != ANMOD_ITEM_TEXT || info.field3 == 0) return chars;
    chars.text = true;
    chars.first = info.field2;
    chars.last = info.field2 + info.field3 - 1;
    return chars;
}

// `whole` is cleared, and the memo's count of partial answers raised, when a call the
// step made failed although the step itself was found: the item after the last one,
// when the chunker does not describe it.
uint32_t ANStepContent(CHHandle chunker, ANChunkMemo *memo, const ANPos &p, ANPos *next,
                       bool *whole) {
    *next = ANPos{};
    if (p.kind == ANPOS_ANNOTEXT) {
        next->itemId = p.itemId;
        next->subItemId = p.subItemId;
        return AN_OK;
    }

    CHItemInfo info{};
    if (ANGetItemInfo(chunker, memo, p.itemId, &info) != 0) return AN_ERR_NOTFOUND;
    const ANItemChars chars = ANCharsOf(info);
    if (chars.text) {
        const uint32_t s = p.subItemId == ANPOS_NOSUBITEM ? chars.first : p.subItemId;
        // A sub-item that is not one of the item's characters is not stepped from by
        // character, which would wander through other items' characters: one that
        // sorts before them goes to the first character, one after them ends the item.
        if (s < chars.first) {
            next->itemId = p.itemId;
            next->subItemId = chars.first;
            return AN_OK;
        }
        if (s < chars.last) {
            uint32_t following = 0;
            // A failed step, or one that does not move on inside the item, would
            // make the walk turn in place.
            if (CHNextItemId(chunker, ANMOD_CLASS_CHAR, s, &following) != 0 || following <= s ||
                following > chars.last) {
                return AN_ERR_NOTFOUND;
            }
            next->itemId = p.itemId;
            next->subItemId = following;
            return AN_OK;
        }
    }

    uint32_t item = 0;
    if (CHNextItemId(chunker, ANMOD_CLASS_ITEM, p.itemId, &item) != 0) return AN_ERR_NOTFOUND;
    next->itemId = item;
    next->subItemId = ANPOS_NOSUBITEM;
    CHItemInfo nextInfo{};
    if (ANGetItemInfo(chunker, memo, item, &nextInfo) == 0) {
        const ANItemChars nextChars = ANCharsOf(nextInfo);
        if (nextChars.text) next->subItemId = nextChars.first;
    } else {
        *whole = false;
        if (memo != nullptr) memo->partial++;
    }
    return AN_OK;
}

}  // namespace

uint32_t ANGetItemInfo(CHHandle chunker, ANChunkMemo *memo, uint32_t itemId, CHItemInfo *info) {
    if (memo == nullptr) return CHGetItem(chunker, ANMOD_CLASS_ITEM, itemId, info, nullptr);
    for (uint32_t i = 0; i < memo->itemCount; ++i) {
        if (memo->items[i].itemId != itemId) continue;
        *info = memo->items[i].info;
        return 0;
    }
    const uint32_t rc = CHGetItem(chunker, ANMOD_CLASS_ITEM, itemId, info, nullptr);
    if (rc != 0) return rc;
    ANChunkMemo::Item &item = memo->items[memo->itemNext];
    memo->itemNext = (memo->itemNext + 1) % ANChunkMemo::kItems;
    if (memo->itemCount < ANChunkMemo::kItems) memo->itemCount++;
    item.itemId = itemId;
    item.info = *info;
    return 0;
}

uint32_t ANNextContentPos(CHHandle chunker, const ANPos &pos, ANPos *next) {
    return ANNextContentPos(chunker, nullptr, pos, next);
}

uint32_t ANNextContentPos(CHHandle chunker, ANChunkMemo *memo, const ANPos &pos, ANPos *next) {
    const ANPos p = pos;  // `pos` and `next` may be one record
    bool whole = true;
    if (memo == nullptr || p.kind == ANPOS_ANNOTEXT) {
        return ANStepContent(chunker, memo, p, next, &whole);
    }
    // Outside annotation text a step depends on the anchor alone.
    for (uint32_t i = 0; i < memo->stepCount; ++i) {
        if (!ANSameAnchor(memo->steps[i].from, p)) continue;
        *next = memo->steps[i].to;
        return AN_OK;
    }
    const uint32_t rc = ANStepContent(chunker, memo, p, next, &whole);
    if (rc != AN_OK || !whole) return rc;
    ANChunkMemo::Step &step = memo->steps[memo->stepNext];
    memo->stepNext = (memo->stepNext + 1) % ANChunkMemo::kSteps;
    if (memo->stepCount < ANChunkMemo::kSteps) memo->stepCount++;
    step.from = p;
    step.to = *next;
    return AN_OK;
}
