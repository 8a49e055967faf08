// Stepping through content positions: items and their characters as the chunker
// numbers them.
#include "positions/stepping.h"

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

}  // namespace

uint32_t ANNextContentPos(CHHandle chunker, const ANPos &pos, ANPos *next) {
    const ANPos p = pos;  // `pos` and `next` may be one record
    *next = ANPos{};
    if (p.kind == ANPOS_ANNOTEXT) {
        next->itemId = p.itemId;
        next->subItemId = p.subItemId;
        return AN_OK;
    }

    CHItemInfo info{};
    if (CHGetItem(chunker, ANMOD_CLASS_ITEM, p.itemId, &info, nullptr) != 0) {
        return AN_ERR_NOTFOUND;
    }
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
    if (CHGetItem(chunker, ANMOD_CLASS_ITEM, item, &nextInfo, nullptr) == 0) {
        const ANItemChars nextChars = ANCharsOf(nextInfo);
        if (nextChars.text) next->subItemId = nextChars.first;
    }
    return AN_OK;
}
