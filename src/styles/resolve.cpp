// Style resolution for tracking: palette words and style numbers.
#include "styles/resolve.h"

#include "styles/styles.h"

namespace {

// Each colour is switched off by its NOCOLOR bit or picked from the palette by a 4-bit index; word
// 0x78, for instance, gives color1 index 7 (0xC0C0C0) and color2 index 8 (0x808080).
void ANResolveDirectWord(uint32_t word, ANTrackInfo *track) {
    if ((word & ANSTYLEWORD_NOCOLOR2) != 0) {
        track->color2Set = 0;
    } else {
        track->color2Set = 1;
        track->color2 = ANPalette16[(word >> ANSTYLEWORD_COLOR2_SHIFT) & ANSTYLEWORD_INDEX_MASK];
    }
    if ((word & ANSTYLEWORD_NOCOLOR1) != 0) {
        track->color1Set = 0;
    } else {
        track->color1Set = 1;
        track->color1 = ANPalette16[(word >> ANSTYLEWORD_COLOR1_SHIFT) & ANSTYLEWORD_INDEX_MASK];
    }
}

}  // namespace

const ANHiliteStyle *ANLookUpStyle(const ANInstance *instance, uint32_t styleId) {
    if (instance->styles == nullptr) return nullptr;
    const ANHiliteStyle *style = ANFindStyle(instance->styles, styleId);
    if (style == nullptr) style = ANFindStyle(instance->globalStyles, styleId);
    return style;
}

uint32_t ANResolveStyle(const ANInstance *instance, const ANAnnoRecord &record,
                        ANTrackInfo *track) {
    const uint32_t word = record.style;
    track->attrSet = 0;
    track->userData = record.userData;

    // Without the NUMBER bit the word is read as a direct palette word and no style table is
    // consulted.
    if ((word & ANSTYLEWORD_NUMBER) == 0) {
        ANResolveDirectWord(word, track);
        return ANTRACK_BIT_HILITE;
    }

    const ANHiliteStyle *style = ANLookUpStyle(instance, word & ANSTYLEWORD_ID_MASK);
    // An id found in neither table leaves all three flags 0, so nothing from the word is switched
    // on.
    if (style == nullptr) {
        track->color1Set = 0;
        track->color2Set = 0;
        track->attrSet = 0;
        return ANTRACK_BIT_HILITE;
    }
    // The colours and attributes are written whatever the flags say; the flags only
    // switch them on.
    track->color1 = style->color1;
    track->color2 = style->color2;
    track->attr1 = style->attr1;
    track->attr2 = style->attr2;
    // Flags are only ever set here, never cleared; flag bits other than these three are ignored.
    if ((style->flags & ANSTYLE_COLOR1) != 0) track->color1Set = 1;
    if ((style->flags & ANSTYLE_COLOR2) != 0) track->color2Set = 1;
    if ((style->flags & ANSTYLE_ATTR) != 0) track->attrSet = 1;
    // The bit is returned on every path, so the result never tells whether a style was found.
    return ANTRACK_BIT_HILITE;
}
