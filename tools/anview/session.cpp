/*
 * Loads a text document from a file or a string through the toolkit, caches its items and their
 * text, and binds the document to the annotation library with a global style table. The viewer's
 * annotations are added to the library first, and then three things read them back. A page is
 * drawn by walking every position, an entry-by-entry search by tag builds a legend, and hover
 * events are collected through the notify callback. add records where annotation text is anchored
 * (textOffsets_) and how many units each offset already holds (textUnits_) before and while
 * adding, because spanOf and anchorOf depend on both. Drawer turns walk positions into page blocks
 * and cells, and TextTrack reads annotation text for the length of a walk.
 */
#include "session.h"

#include <algorithm>

#include "anno/toolkit.h"
#include "failure.h"
#include "utf.h"

namespace anview {

namespace {

// Tags of anview's annotations carry bit 31: they are the viewer's own, so a clear that
// selects nothing leaves them alone, and searches by tag look at every entry (finding
// passes over entries that end on an item only for tags without it).
constexpr uint32_t kOwnTag = ANTAG_PROTECTED;
// Written into map fields before ANMapPosition; ordinalOf treats an ordinal still equal to it as a
// failed mapping.
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
// Item type that drawOpening, drawContent and isCutPosition treat as a cut item.
constexpr uint32_t kCutItemType = 0;
// What ANGetAnnoText finds at a position of annotation text.
constexpr uint32_t kReadUnit = 5;
constexpr uint32_t kReadPlaceholder = 6;
// Drawn in place of a surrogate that has no partner.
constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kControlPictures = 0x2400;  // U+2400 + c shows control character c
// More positions than a walk can have: items, characters and annotation text, twice.
constexpr uint64_t kWalkSlack = 64;
// Caps the loop in entriesOf at 1,048,576 entries, so a search that keeps succeeding cannot grow
// the list without bound.
constexpr std::size_t kMaxEntriesPerAnnotation = 1u << 20;

// Kinds that become annotation text; entriesOf steps from their found end rather than their start.
bool isTextKind(AnnoKind kind) { return kind == AnnoKind::Text || kind == AnnoKind::Placeholder; }

// For example, 3 and 7 give "3-7".
std::string offsetRange(uint32_t from, uint32_t to) {
    return std::to_string(from) + "-" + std::to_string(to);
}

// For example, both colours set and bold give "<fg> on <bg>, bold"; no colours and no attributes
// give "no colours".
std::string coloursText(const Look &look) {
    std::string text;
    if (look.hasForeground && look.hasBackground) {
        text = colourName(look.foreground) + " on " + colourName(look.background);
    } else if (look.hasForeground) {
        text = colourName(look.foreground) + " text";
    } else if (look.hasBackground) {
        text = "on " + colourName(look.background);
    } else {
        text = "no colours";
    }
    if (look.bold) {
        text += ", bold";
    }
    if (look.italic) {
        text += ", italic";
    }
    return text;
}

// For example, {"1-3", "5-9"} gives "1-3, 5-9"; an empty list gives an empty string.
std::string joinList(const std::vector<std::string> &parts) {
    std::string text;
    for (const std::string &part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// The style word of a highlight: a style number, or palette indices for its colours.
uint32_t styleWord(const AnnoSpec &anno) {
    // A style number takes precedence over palette indices.
    if (anno.style) {
        return ANSTYLEWORD_NUMBER | *anno.style;
    }
    // The foreground index sits above bit 4 and the background index in the low four bits, so
    // foreground 3 and background 5 give 0x35; a missing index contributes 0 and sets its own
    // no-colour flag.
    uint32_t word = (anno.foregroundIndex.value_or(0) << 4) | anno.backgroundIndex.value_or(0);
    if (!anno.foregroundIndex) {
        word |= ANSTYLEWORD_NOCOLOR1;
    }
    if (!anno.backgroundIndex) {
        word |= ANSTYLEWORD_NOCOLOR2;
    }
    return word;
}

// How the highlight and range that the walk reports at a position look (without a key).
Look trackLook(const ANTrackInfo &track) {
    Look look;
    // Colours and attributes are read only when the walk reports a highlight entry, so positions
    // without one keep the default look.
    look.highlighted = track.hiliteEntry != AN_NONE;
    if (look.highlighted) {
        look.hasForeground = track.color1Set != 0;
        look.foreground = look.hasForeground ? track.color1 : 0;
        look.hasBackground = track.color2Set != 0;
        look.background = look.hasBackground ? track.color2 : 0;
        if (track.attrSet != 0) {
            look.bold = (track.attr1 & kAttrBold) != 0;
            look.italic = (track.attr1 & kAttrItalic) != 0;
        }
    }
    // Underline comes from an active range, independently of any highlight.
    look.underline = track.rangeActive != 0;
    return look;
}

}  // namespace

// Reads annotation text through a text track that lives as long as the walk.
class Session::TextTrack {
 public:
    // Throws if the track cannot start, so the destructor never ends a track that was never
    // started.
    explicit TextTrack(DAHandle doc) : doc_(doc) {
        const uint32_t result = ANStartAnnoTextTrack(doc_, &track_);
        if (result != AN_OK) {
            throw Failure("cannot start reading annotation text: " + describeResult(result));
        }
    }
    // Ends the track on every exit from the walk's scope, including when the walk throws.
    ~TextTrack() { ANEndAnnoTextTrack(doc_, &track_); }
    // Copying is deleted so that the track is ended exactly once.
    TextTrack(const TextTrack &) = delete;
    TextTrack &operator=(const TextTrack &) = delete;

    // Returns kReadUnit with `unit` set, kReadPlaceholder, or a library result such as
    // AN_ERR_NOTFOUND when no text is there.
    uint32_t read(const ANPos &pos, uint16_t &unit) {
        return ANGetAnnoText(doc_, &track_, &pos, &unit);
    }

 private:
    DAHandle doc_;
    ANAnnoTextTrack track_{};
};

// Turns the walk's characters and marks into the blocks of a page: a block per paragraph
// and per cut item, annotation text between brackets, surrogate pairs joined.
class Session::Drawer {
 public:
    // Holds a reference to the page, so the drawer must not outlive it.
    explicit Drawer(Page &page) : page_(page) {}

    // A pending surrogate and an open bracket are closed in the previous block before the new
    // paragraph block starts, so they never spill into it.
    void paragraph() {
        flushPending();
        closeText();
        page_.blocks.push_back(Block{});
    }

    // Like paragraph, but the new block is flagged as a cut block.
    void cutBlock() {
        flushPending();
        closeText();
        page_.blocks.push_back(Block{true, {}});
    }

    void cutLine(const Look &look) { put(kCutLine, look); }

    // Content follows: the annotation text before it ends.
    void leaveText() {
        // Acts only inside annotation text; otherwise there is nothing to close.
        if (inText_) {
            flushPending();
            closeText();
        }
    }

    // The look is taken by value, so setting `mark` does not change the caller's look. Flushing
    // first puts a replacement character for an unpaired surrogate ahead of the mark.
    void mark(const char *text, Look look) {
        flushPending();
        look.mark = true;
        put(text, look);
    }

    // A document character ends any open annotation text first, so its closing bracket comes
    // before the character.
    void content(uint32_t unit, const Look &look) {
        closeText();
        character(unit, look);
    }

    // Before the first unit of each anchor's annotation text, an opening bracket.
    void enterText(uint64_t anchor, const Look &look) {
        // Further units of the same anchor continue the open bracket. A different anchor closes
        // the old bracket and opens a new one, so texts at two neighbouring characters get
        // separate brackets.
        if (inText_ && anchor == anchor_) {
            return;
        }
        flushPending();
        closeText();
        Look open = look;
        open.inserted = true;
        put(kOpenText, open);
        inText_ = true;
        anchor_ = anchor;
        // Kept so that closeText draws the closing bracket with the look of the text it closes.
        textLook_ = open;
    }

    void inserted(uint32_t unit, Look look) {
        look.inserted = true;
        // Updated for each unit, so the closing bracket takes the look of the last unit.
        textLook_ = look;
        character(unit, look);
    }

    void placeholder(Look look) {
        look.inserted = true;
        textLook_ = look;
        mark(kMarkPlaceholder, look);
    }

    void finish() {
        flushPending();
        closeText();
    }

 private:
    // A high surrogate waits for the next unit. If a low one follows, the two are joined and drawn
    // with the high unit's look, for example D83D then DE00 give U+1F600. Any other unit first
    // flushes the waiting one as U+FFFD and is then handled on its own.
    void character(uint32_t unit, const Look &look) {
        if (pendingHigh_ != 0) {
            if (isLowSurrogate(unit)) {
                std::string text;
                appendUtf8(text, combineSurrogates(pendingHigh_, unit));
                pendingHigh_ = 0;
                put(text, pendingLook_);
                return;
            }
            flushPending();
        }
        if (isHighSurrogate(unit)) {
            pendingHigh_ = unit;
            pendingLook_ = look;
            return;
        }
        std::string text;
        // Newline is kept and tab becomes one space. Other codes below 0x20 become control
        // pictures (0x07 gives U+2407), and a lone low surrogate becomes U+FFFD.
        if (unit == '\n') {
            text = "\n";
        } else if (unit == '\t') {
            text = " ";
        } else if (unit < 0x20) {
            appendUtf8(text, kControlPictures + unit);
        } else {
            appendUtf8(text, isLowSurrogate(unit) ? kReplacement : unit);
        }
        put(text, look);
    }

    // An unpaired high surrogate is drawn as the replacement character with the look it arrived
    // with.
    void flushPending() {
        if (pendingHigh_ != 0) {
            pendingHigh_ = 0;
            std::string text;
            appendUtf8(text, kReplacement);
            put(text, pendingLook_);
        }
    }

    void closeText() {
        if (!inText_) {
            return;
        }
        // Flushing before the bracket keeps a replacement character inside the text it belongs to.
        flushPending();
        inText_ = false;
        Look close = textLook_;
        // Cleared so that a bracket closing after a placeholder is not drawn as a mark.
        close.mark = false;
        put(kCloseText, close);
    }

    void put(std::string text, const Look &look) {
        // Cells that arrive before any paragraph or cut block get an unnamed first block.
        if (page_.blocks.empty()) {
            page_.blocks.push_back(Block{});
        }
        page_.blocks.back().cells.push_back(Cell{std::move(text), look});
    }

    Page &page_;
    // True between an opening bracket and its closing bracket.
    bool inText_ = false;
    // Anchor of the open bracket: item id in the high 32 bits, character in the low 32 bits.
    uint64_t anchor_ = 0;
    Look textLook_;
    // Zero means no high surrogate is waiting; a high surrogate is never zero.
    uint32_t pendingHigh_ = 0;
    Look pendingLook_;
};

void Session::DocumentCloser::operator()(DADocument *doc) const { antk::destroyDocument(doc); }

void Session::StyleTableCloser::operator()(ANStyleTable *table) const {
    ANDeInitGlobalHiliteStyles(table);
}

// binding_.doc is set only after ANInit succeeds, so only a bound document is released.
Session::Binding::~Binding() {
    if (doc != nullptr) {
        ANDeInit(doc);
    }
}

Session::Session(const std::string &path, const std::string &text, const std::string &name) {
    std::string error;
    // An empty path means the document is loaded from `text` instead of a file.
    DAHandle doc = path.empty() ? antk::loadText(text, &error) : antk::loadTextFile(path, &error);
    if (doc == nullptr) {
        // The file loader names the file itself.
        throw Failure(path.empty() ? name + ": " + error : error);
    }
    // Ownership is taken at once, so any later throw in the constructor still destroys the
    // document.
    doc_.reset(doc);

    // Items are cached in document order. length_ counts only the text of text items, and it is
    // the range that checkOffset accepts.
    for (const antk::ItemView &view : antk::items(doc)) {
        Item item{view.id, view.type, view.firstChar, view.charCount, {}};
        if (view.type == antk::kItemText) {
            item.text = antk::itemText(doc, view.id);
            length_ += static_cast<uint32_t>(item.text.size());
        }
        // The index is taken before push_back, so it is the new item's position. With a duplicate
        // id, emplace keeps the first mapping.
        itemIndex_.emplace(view.id, items_.size());
        items_.push_back(std::move(item));
    }

    ANStyleTable *table = nullptr;
    uint32_t result = ANInitGlobalHiliteStyles(&table);
    if (result != AN_OK) {
        throw Failure("cannot make the global style table: " + describeResult(result));
    }
    // Owned before ANInit, so the table is released even if binding fails.
    globalStyles_.reset(table);

    // `this` is passed as the callback context, so library notifications land in this session's
    // events_.
    result = ANInit(doc, table, &Session::notify, this);
    if (result != AN_OK) {
        throw Failure(name +
                      ": cannot bind the document to the library: " + describeResult(result));
    }
    binding_.doc = doc;
}

Session::~Session() = default;

uint32_t Session::notify(uint16_t code, uint16_t detail, void *record, void *self) {
    // Only event notifications that carry a record are kept. A nonzero detail is stored as
    // "wanted", and the callback always returns 0.
    if (code == ANNOTIFY_EVENT && record != nullptr) {
        const auto *event = static_cast<const ANEventRec *>(record);
        static_cast<Session *>(self)->events_.push_back(
            Event{event->event, event->tag, event->userData, detail != 0});
    }
    return 0;
}

// Returns nullptr for an id that is not among the cached items.
const Session::Item *Session::item(uint32_t id) const {
    const auto found = itemIndex_.find(id);
    return found == itemIndex_.end() ? nullptr : &items_[found->second];
}

// ---- Adding ---------------------------------------------------------------------------

void Session::add(const AnnotationSet &set, const std::string &source) {
    // Every text and placeholder offset of the set is collected before anything is added. This
    // lets spanOf end a highlight before text at its end even when that text is added later.
    for (const AnnoSpec &anno : set.annotations) {
        if (anno.kind == AnnoKind::Text || anno.kind == AnnoKind::Placeholder) {
            textOffsets_.insert(anno.at);
        }
    }
    // Styles go in before annotations, so highlights can name them.
    for (const StyleSpec &style : set.styles) {
        addStyle(style, source);
    }
    // addAnnotation throws on failure, so insertedUnits_ grows only for added texts. It counts
    // UTF-16 units, and each placeholder counts as one; the walk uses the total to bound its
    // steps.
    for (const AnnoSpec &anno : set.annotations) {
        addAnnotation(anno, source + ": annotation " + std::to_string(anno.number));
        if (anno.kind == AnnoKind::Text) {
            insertedUnits_ += toUtf16(anno.text).size();
        } else if (anno.kind == AnnoKind::Placeholder) {
            ++insertedUnits_;
        }
    }
}

void Session::addStyle(const StyleSpec &parsed, const std::string &source) {
    ANHiliteStyle style{};
    style.size = ANHILITESTYLE_SIZE;
    style.styleId = parsed.id;
    // Only the parts the spec gives set a flag, so missing colours and attributes stay unset in
    // the style.
    if (parsed.foreground) {
        style.flags |= ANSTYLE_COLOR1;
        style.color1 = *parsed.foreground;
    }
    if (parsed.background) {
        style.flags |= ANSTYLE_COLOR2;
        style.color2 = *parsed.background;
    }
    if (parsed.bold || parsed.italic) {
        style.flags |= ANSTYLE_ATTR;
        style.attr1 = static_cast<uint16_t>((parsed.bold ? kAttrBold : 0) |
                                            (parsed.italic ? kAttrItalic : 0));
    }
    // Global styles go into the shared table, all others into the document.
    const uint32_t result = parsed.global ? ANAddGlobalHiliteStyle(globalStyles_.get(), &style)
                                          : ANAddHiliteStyle(doc_.get(), &style);
    if (result != AN_OK) {
        throw Failure(source + ": style " + std::to_string(parsed.number) +
                      ": the library did not add it: " + describeResult(result));
    }
}

void Session::checkOffset(uint32_t offset, const std::string &what,
                          const std::string &where) const {
    // Valid offsets run from 0 to length_ - 1; for example, with 10 characters offset 10 fails
    // with "characters 0 to 9".
    if (offset < length_) {
        return;
    }
    // An empty text gets its own message, so length_ - 1 never underflows.
    if (length_ == 0) {
        throw Failure(where + ": " + what + " " + std::to_string(offset) +
                      " is beyond the text, which is empty");
    }
    throw Failure(where + ": " + what + " " + std::to_string(offset) +
                  " is beyond the text (characters 0 to " + std::to_string(length_ - 1) + ")");
}

ANPos Session::charPosition(uint32_t offset, const std::string &where) {
    ANMapRecord map{};
    map.size = ANMAPRECORD_SIZE;
    map.flags = ANMAP_ORDINAL_TO_POS;
    map.ordinal = offset;
    map.pos.itemId = kUnmapped;
    map.pos.subItemId = kUnmapped;
    const uint32_t result = ANMapPosition(doc_.get(), &map);
    if (result != AN_OK) {
        throw Failure(where + ": offset " + std::to_string(offset) +
                      " cannot be mapped to a position: " + describeResult(result));
    }
    // The result must be a character of a text item. The subtraction is unsigned, so with
    // firstChar 100 and charCount 5, 104 passes, 105 fails, and 99 wraps to a huge value and fails
    // too.
    const Item *holder = item(map.pos.itemId);
    if (holder == nullptr || holder->type != antk::kItemText ||
        map.pos.subItemId - holder->firstChar >= holder->charCount) {
        throw Failure(where + ": offset " + std::to_string(offset) +
                      " was mapped to a position that is not a character");
    }
    // Kind 0 and index 0 mean the character itself, not text anchored at it.
    return ANPos{map.pos.itemId, map.pos.subItemId, 0, 0};
}

void Session::addAnnotation(const AnnoSpec &anno, const std::string &where) {
    // Every entry gets the own-tag bit, which legend searches and hover output rely on.
    const uint32_t tag = anno.tag | kOwnTag;
    uint32_t result = AN_OK;
    switch (anno.kind) {
        case AnnoKind::Highlight:
            result = addHighlight(anno, tag, where);
            break;
        case AnnoKind::Range:
            result = addRange(anno, tag, where);
            break;
        case AnnoKind::Point:
            result = addPoint(anno, tag, AN_TYPE_POINT, where);
            break;
        case AnnoKind::Value:
            result = addPoint(anno, tag, AN_TYPE_VALUE, where);
            break;
        case AnnoKind::Text:
            result = addText(anno, tag, where);
            break;
        case AnnoKind::Placeholder:
            result = addMarker(anno, tag, AN_TYPE_PLACEHOLDER, where);
            break;
        case AnnoKind::CutMark:
            result = addMarker(anno, tag, AN_TYPE_CUTMARK, where);
            break;
    }
    if (result != AN_OK) {
        throw Failure(where + ": the library did not add it: " + describeResult(result));
    }
}

// The positions of a highlight or range: its first character, and just after its last.
Session::Span Session::spanOf(const AnnoSpec &anno, const std::string &where) {
    checkOffset(anno.start, "\"start\"", where);
    // The end is exclusive, so it may equal length_, unlike start.
    if (anno.end > length_) {
        throw Failure(where + ": \"end\" " + std::to_string(anno.end) +
                      " is beyond the end of the text (" + std::to_string(length_) +
                      " characters)");
    }
    const ANPos start = charPosition(anno.start, where);
    // An end at or before the start gives an empty span at the start character.
    if (anno.end <= anno.start) {
        return Span{start, start};
    }
    // Just after the last character covered. Where the file anchors annotation text at the
    // next character, before that text, so that it stays outside whatever the order of
    // adding; elsewhere at the next character itself, so that ranges that meet are joined.
    const ANPos last = charPosition(anno.end - 1, where);
    const bool textAtEnd = textOffsets_.count(anno.end) != 0;
    // For example, start 2 and end 5 take character 4 at sub-item s and end at s + 1 of its item,
    // marked as annotation text when offset 5 has text.
    return Span{start, ANPos{last.itemId, last.subItemId + 1, textAtEnd ? ANPOS_ANNOTEXT : 0, 0}};
}

// The position of an annotation given by "at": the character, or with "index" a unit of
// the annotation text already anchored there.
ANPos Session::anchorOf(const AnnoSpec &anno, const std::string &where) {
    checkOffset(anno.at, "offset", where);
    ANPos pos = charPosition(anno.at, where);
    if (anno.index) {
        // operator[] yields 0 for an offset with no text yet. An index therefore only refers to
        // units added earlier in the set, and an annotation before its text fails.
        const uint32_t units = textUnits_[anno.at];
        if (*anno.index >= units) {
            throw Failure(where + ": \"index\" " + std::to_string(*anno.index) +
                          " is beyond the annotation text at offset " + std::to_string(anno.at) +
                          " (" + std::to_string(units) + " units)");
        }
        pos.kind = ANPOS_ANNOTEXT;
        pos.textIndex = *anno.index;
    }
    return pos;
}

uint32_t Session::addHighlight(const AnnoSpec &anno, uint32_t tag, const std::string &where) {
    const Span span = spanOf(anno, where);
    ANAnnoRecord record{};
    record.size = AN_RECORD_SIZE_POINT;
    record.tag = tag;
    record.start = span.start;
    record.end = span.end;
    record.eventMask = anno.eventMask;
    // The annotation number travels as userData, which describe uses to name entries in hover
    // events.
    record.userData = anno.number;
    record.value = anno.value;
    record.style = styleWord(anno);
    return ANAddAnno(doc_.get(), AN_TYPE_HILITE, &record);
}

uint32_t Session::addRange(const AnnoSpec &anno, uint32_t tag, const std::string &where) {
    const Span span = spanOf(anno, where);
    // A range carries no style, value or event mask, only its span and number.
    ANRangeDesc range{};
    range.size = sizeof range;
    range.tag = tag;
    range.start = span.start;
    range.end = span.end;
    range.userData = anno.number;
    return ANAddAnno(doc_.get(), AN_TYPE_RANGE, &range);
}

// A point or a value (`type`): the same record, starting and ending at one position.
uint32_t Session::addPoint(const AnnoSpec &anno, uint32_t tag, uint16_t type,
                           const std::string &where) {
    const ANPos pos = anchorOf(anno, where);
    ANAnnoRecord record{};
    record.size = AN_RECORD_SIZE_POINT;
    record.tag = tag;
    record.start = pos;
    record.end = pos;
    record.eventMask = anno.eventMask;
    record.userData = anno.number;
    record.value = anno.value;
    return ANAddAnno(doc_.get(), type, &record);
}

uint32_t Session::addText(const AnnoSpec &anno, uint32_t tag, const std::string &where) {
    const ANPos pos = anchorOf(anno, where);
    // The UTF-16 buffer lives until ANAddAnno returns.
    const std::u16string text = toUtf16(anno.text);
    ANTextDesc desc{};
    desc.size = sizeof desc;
    desc.tag = tag;
    desc.pos = pos;
    desc.userData = anno.number;
    desc.text = reinterpret_cast<const uint16_t *>(text.data());
    desc.textLength = static_cast<uint32_t>(text.size());
    const uint32_t result = ANAddAnno(doc_.get(), AN_TYPE_TEXT, &desc);
    // Units are counted only on success. For example, "ab" then "c" at offset 4 give 3 units,
    // indices 0 to 2.
    if (result == AN_OK) {
        textUnits_[anno.at] += desc.textLength;
    }
    return result;
}

// A placeholder or a cut marker (`type`); a placeholder is one unit of annotation text.
uint32_t Session::addMarker(const AnnoSpec &anno, uint32_t tag, uint16_t type,
                            const std::string &where) {
    const ANPos pos = anchorOf(anno, where);
    ANPointDesc desc{};
    desc.size = sizeof desc;
    desc.tag = tag;
    desc.pos = pos;
    desc.userData = anno.number;
    const uint32_t result = ANAddAnno(doc_.get(), type, &desc);
    // A placeholder adds one unit to its offset; a cut marker adds none.
    if (result == AN_OK && type == AN_TYPE_PLACEHOLDER) {
        ++textUnits_[anno.at];
    }
    return result;
}

// ---- Drawing --------------------------------------------------------------------------

int Session::keyFor(Look look, std::vector<ColourKey> &keys) const {
    // Positions without a highlight get no key (-1).
    if (!look.highlighted) {
        return -1;
    }
    // Only what the highlight decides tells keys apart.
    look.underline = false;
    look.inserted = false;
    look.mark = false;
    look.key = -1;
    // Linear search for a look of the same style. A new look is appended with the letter of its
    // index, so keys number in order of first appearance.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].look.sameStyle(look)) {
            return static_cast<int>(i);
        }
    }
    const int index = static_cast<int>(keys.size());
    keys.push_back(ColourKey{look, keyLetter(index)});
    return index;
}

Page Session::draw(const AnnotationSet &set, const std::string &title) {
    Page page;
    page.title = title;
    // walkStart reads items_.front(), so an empty document skips the walk.
    if (!items_.empty()) {
        walk(page);
    }
    // The legend runs after the walk, reusing the walk's keys and adding only looks not seen
    // there.
    page.legend = legend(set, page.keys);
    return page;
}

// Draws every position of the document into `page`, from the first to the last.
void Session::walk(Page &page) {
    DAHandle doc = doc_.get();
    // One text track serves the whole walk and is ended when the function leaves.
    TextTrack text(doc);
    ANPos pos = walkStart(text);
    ANTrackInfo track{};
    // cursor and hiliteEntry start as AN_NONE before tracking begins.
    track.cursor = AN_NONE;
    track.hiliteEntry = AN_NONE;
    ANStartAnnoTrack(doc, &pos, &track);

    Drawer drawer(page);
    // A cap on steps; for example, 3 items, 40 characters and 5 inserted units allow 2 × 48 + 64 =
    // 160 steps before the walk is judged endless.
    const uint64_t bound = 2 * (items_.size() + uint64_t{length_} + insertedUnits_) + kWalkSlack;
    for (uint64_t steps = 0;; ++steps) {
        if (steps > bound) {
            throw Failure("the walk through the document does not end");
        }
        const uint32_t bits = ANTrackAnno(doc, &pos, &track);
        Look look = trackLook(track);
        look.key = keyFor(look, page.keys);
        // Positions in annotation text have no holder item; they are drawn from the text track
        // instead.
        const bool inText = pos.kind == ANPOS_ANNOTEXT;
        const Item *holder = inText ? nullptr : item(pos.itemId);
        look.inserted = inText;
        // The block or bracket a position opens comes before the marks reported there.
        drawOpening(drawer, pos, holder, look);
        drawMarks(drawer, bits, track, look);
        drawContent(drawer, text, pos, holder, look);

        ANPos next{};
        // The walk ends when no next position can be found.
        if (ANNextPos(doc, &pos, &next) != AN_OK) {
            break;
        }
        pos = next;
    }
    // Closes any bracket still open and flushes any waiting surrogate at the end of the document.
    drawer.finish();
    ANEndAnnoTrack(doc, &track);
}

// The first item's first position, or the annotation text anchored there, which comes
// before it.
ANPos Session::walkStart(TextTrack &text) const {
    const Item &first = items_.front();
    // A non-text first item has no characters, so its position uses ANPOS_NOSUBITEM.
    const ANPos pos{first.id, first.type == antk::kItemText ? first.firstChar : ANPOS_NOSUBITEM, 0,
                    0};
    const ANPos firstText{pos.itemId, pos.subItemId, ANPOS_ANNOTEXT, 0};
    uint16_t unit = 0;
    const uint32_t read = text.read(firstText, unit);
    // Starts inside the annotation text only if a unit or a placeholder is really there.
    return read == kReadUnit || read == kReadPlaceholder ? firstText : pos;
}

// A paragraph or cut item starts a block; annotation text opens a bracket.
void Session::drawOpening(Drawer &drawer, const ANPos &pos, const Item *holder, const Look &look) {
    if (pos.kind == ANPOS_ANNOTEXT) {
        // The anchor packs item and character, for example item 7 at character 3 gives
        // 0x0000000700000003.
        drawer.enterText((uint64_t{pos.itemId} << 32) | pos.subItemId, look);
        return;
    }
    // Closing text first keeps its closing bracket in the block it opened in.
    drawer.leaveText();
    if (holder != nullptr && holder->type == antk::kItemParagraph) {
        drawer.paragraph();
    } else if (holder != nullptr && holder->type == kCutItemType) {
        drawer.cutBlock();
    }
}

// Marks are reported where their annotation starts, as the change there.
void Session::drawMarks(Drawer &drawer, uint32_t bits, const ANTrackInfo &track, const Look &look) {
    // A cut mark is drawn only where the marker becomes active. Cut, point and value marks are
    // drawn in that order.
    if ((bits & ANTRACK_BIT_CUTMARK) != 0 && track.markActive != 0) {
        drawer.mark(kMarkCut, look);
    }
    if ((bits & ANTRACK_BIT_POINT) != 0) {
        drawer.mark(kMarkPoint, look);
    }
    if ((bits & ANTRACK_BIT_VALUE) != 0) {
        drawer.mark(kMarkValue, look);
    }
}

// The unit of annotation text, the character or the cut line at a position.
void Session::drawContent(Drawer &drawer, TextTrack &text, const ANPos &pos, const Item *holder,
                          const Look &look) {
    if (pos.kind == ANPOS_ANNOTEXT) {
        uint16_t unit = 0;
        // AN_ERR_NOTFOUND draws nothing; any other unexpected result throws.
        const uint32_t read = text.read(pos, unit);
        if (read == kReadUnit) {
            drawer.inserted(unit, look);
        } else if (read == kReadPlaceholder) {
            drawer.placeholder(look);
        } else if (read != AN_ERR_NOTFOUND) {
            throw Failure("cannot read annotation text: " + describeResult(read));
        }
    } else if (holder != nullptr && holder->type == antk::kItemText) {
        const uint32_t index =
            pos.subItemId == ANPOS_NOSUBITEM ? 0 : pos.subItemId - holder->firstChar;
        if (index < holder->text.size()) {
            drawer.content(holder->text[index], look);
        }
    } else if (holder != nullptr && holder->type == kCutItemType) {
        drawer.cutLine(look);
    }
}

// ---- Legend ---------------------------------------------------------------------------

uint32_t Session::ordinalOf(const ANPos &pos) {
    ANMapRecord map{};
    map.size = ANMAPRECORD_SIZE;
    map.flags = ANMAP_POS_TO_ORDINAL;
    // Kind and index are cleared, so a position in annotation text maps to the offset of its
    // character.
    map.pos = ANPos{pos.itemId, pos.subItemId, 0, 0};
    map.ordinal = kUnmapped;
    const uint32_t result = ANMapPosition(doc_.get(), &map);
    if (result != AN_OK || map.ordinal == kUnmapped) {
        throw Failure("legend: a position cannot be mapped to an offset: " +
                      describeResult(result));
    }
    return map.ordinal;
}

// The offset an annotation's end stands for: the character after the last one covered.
uint32_t Session::endOrdinalOf(const ANPos &pos) {
    const Item *holder = item(pos.itemId);
    // The end sits just after the last character. Mapping the character before and adding one
    // gives the offset, for example end s + 1 = 15 with firstChar 10 maps character 14 and adds 1.
    // An end at the item's first character or at a non-text item maps as it stands.
    if (holder != nullptr && holder->type == antk::kItemText && pos.subItemId != ANPOS_NOSUBITEM &&
        pos.subItemId > holder->firstChar) {
        return ordinalOf(ANPos{pos.itemId, pos.subItemId - 1, 0, 0}) + 1;
    }
    return ordinalOf(pos);
}

bool Session::isCutPosition(const ANPos &pos) {
    if (pos.kind == ANPOS_ANNOTEXT) {
        // A placeholder in annotation text counts as a cut position. Each call opens and ends its
        // own text track.
        TextTrack text(doc_.get());
        uint16_t unit = 0;
        return text.read(pos, unit) == kReadPlaceholder;
    }
    const Item *holder = item(pos.itemId);
    return holder != nullptr && holder->type == kCutItemType;
}

Look Session::highlightLook(const AnnoSpec &anno) {
    Look look;
    look.highlighted = true;
    if (anno.style) {
        ANHiliteStyle style{};
        // A nonzero result means the style was found; a style that is not found leaves the look
        // with no colours or attributes.
        if (ANGetHiliteStyle(doc_.get(), *anno.style, &style) != 0) {
            look.hasForeground = (style.flags & ANSTYLE_COLOR1) != 0;
            look.foreground = look.hasForeground ? style.color1 : 0;
            look.hasBackground = (style.flags & ANSTYLE_COLOR2) != 0;
            look.background = look.hasBackground ? style.color2 : 0;
            if ((style.flags & ANSTYLE_ATTR) != 0) {
                look.bold = (style.attr1 & kAttrBold) != 0;
                look.italic = (style.attr1 & kAttrItalic) != 0;
            }
        }
    } else {
        look.hasForeground = anno.foregroundIndex.has_value();
        // Palette indices are looked up in kPalette, as the walk shows them.
        look.foreground = look.hasForeground ? kPalette[*anno.foregroundIndex] : 0;
        look.hasBackground = anno.backgroundIndex.has_value();
        look.background = look.hasBackground ? kPalette[*anno.backgroundIndex] : 0;
    }
    return look;
}

std::vector<LegendLine> Session::legend(const AnnotationSet &set, std::vector<ColourKey> &keys) {
    std::vector<LegendLine> lines;
    // One legend line per annotation, in the order of the set.
    for (const AnnoSpec &anno : set.annotations) {
        lines.push_back(legendLine(anno, set, keys));
    }
    return lines;
}

LegendLine Session::legendLine(const AnnoSpec &anno, const AnnotationSet &set,
                               std::vector<ColourKey> &keys) {
    const std::vector<Span> found = entriesOf(anno);
    LegendLine line;
    line.number = anno.number;
    line.kind = kindName(anno.kind);
    line.label = anno.label;
    // Ranges are described in full by describeRange, including when no entry is found.
    if (anno.kind == AnnoKind::Range) {
        describeRange(anno, found, line);
        return line;
    }
    if (found.empty()) {
        line.where = anno.kind == AnnoKind::Highlight ? offsetRange(anno.start, anno.end)
                                                      : "at " + std::to_string(anno.at);
        line.detail = anno.kind == AnnoKind::Text ? "appended to the annotation text already there"
                                                  : "no entry found";
        return line;
    }
    // Only the first entry is described; further entries are counted below.
    const Span &entry = found.front();
    switch (anno.kind) {
        case AnnoKind::Highlight:
            describeHighlight(anno, entry, set, keys, line);
            break;
        case AnnoKind::Point:
        case AnnoKind::Value:
            line.where = legendAt(anno, entry.start);
            line.detail = "value " + std::to_string(anno.value);
            break;
        case AnnoKind::Text:
            line.where = legendAt(anno, entry.start);
            line.detail = std::string(kOpenText) + anno.text + kCloseText;
            break;
        case AnnoKind::Placeholder:
        case AnnoKind::CutMark:
        case AnnoKind::Range:
            line.where = legendAt(anno, entry.start);
            break;
    }
    // For example, a value stored twice gives "value 3; stored as 2 entries".
    if (found.size() > 1) {
        line.detail += (line.detail.empty() ? "" : "; ") + std::string("stored as ") +
                       std::to_string(found.size()) + " entries";
    }
    return line;
}

// Every entry that carries an annotation's tag, in document order: the first, then each
// one that starts after the one before.
std::vector<Session::Span> Session::entriesOf(const AnnoSpec &anno) {
    std::vector<Span> found;
    ANFindRecord find{};
    find.size = ANFINDRECORD_SIZE;
    // Searches by tag, so entries of all annotations sharing a tag are collected together.
    find.mode = ANFIND_FIRST | ANFIND_EQUAL;
    find.tag = anno.tag | kOwnTag;
    uint32_t result = ANFindAnno(doc_.get(), 0, &find);
    while (result == AN_OK && found.size() < kMaxEntriesPerAnnotation) {
        found.push_back(Span{find.foundStart, find.foundEnd});
        // A text entry is reported from its first unit to where it stands in the list.
        const ANPos listed = isTextKind(anno.kind) ? find.foundEnd : find.foundStart;
        find.mode = ANFIND_AFTER | ANFIND_EQUAL;
        // Key and found end are both set to the listed position, so the next search begins after
        // it.
        find.key = listed;
        find.foundEnd = listed;
        result = ANFindAnno(doc_.get(), ANFIND_AFTER_PREVIOUS, &find);
    }
    // Not finding any more entries ends the list normally; any other failure throws.
    if (result != AN_OK && result != AN_ERR_NOTFOUND) {
        throw Failure("legend: annotation " + std::to_string(anno.number) +
                      ": finding it failed: " + describeResult(result));
    }
    return found;
}

// "at <offset>", with the index of a unit of annotation text other than the first.
std::string Session::legendAt(const AnnoSpec &anno, const ANPos &pos) {
    std::string text = "at " + std::to_string(ordinalOf(pos));
    // An empty text has no unit of its own to give an index to.
    const bool empty = anno.kind == AnnoKind::Text && anno.text.empty();
    if (pos.kind == ANPOS_ANNOTEXT && pos.textIndex != 0 && !empty) {
        text += ", index " + std::to_string(pos.textIndex);
    }
    return text;
}

// The pieces a range is stored in and the cut markers between them.
void Session::describeRange(const AnnoSpec &anno, const std::vector<Span> &found,
                            LegendLine &line) {
    line.where = offsetRange(anno.start, anno.end);
    std::vector<std::string> pieces;
    std::vector<std::string> marks;
    for (const Span &entry : found) {
        // Entries at cut positions are listed as markers, the rest as pieces, for example "pieces
        // 2-5, 8-12; cut marker at 6".
        if (isCutPosition(entry.start)) {
            marks.push_back(std::to_string(ordinalOf(entry.start)));
        } else {
            pieces.push_back(offsetRange(ordinalOf(entry.start), endOrdinalOf(entry.end)));
        }
    }
    // An empty result is reported after the loop, which has then collected nothing.
    if (found.empty()) {
        line.detail = "no entry of its own (merged into another range)";
        return;
    }
    line.detail = pieces.empty() ? "no piece"
                                 : (pieces.size() == 1 ? "piece " : "pieces ") + joinList(pieces);
    if (!marks.empty()) {
        line.detail +=
            (marks.size() == 1 ? "; cut marker at " : "; cut markers at ") + joinList(marks);
    }
}

// Where a highlight's entry lies, its colour key, its style and how it looks.
void Session::describeHighlight(const AnnoSpec &anno, const Span &entry, const AnnotationSet &set,
                                std::vector<ColourKey> &keys, LegendLine &line) {
    line.where = offsetRange(ordinalOf(entry.start), endOrdinalOf(entry.end));
    // The key comes from the annotation's own look, so it matches the walk's key when the styles
    // are the same.
    const Look look = highlightLook(anno);
    line.key = keyFor(look, keys);
    if (anno.style) {
        // A style is called the document's only when the set defines it with that id and not as
        // global. Any other id is labelled global, even one the set never defines.
        const bool own = std::any_of(set.styles.begin(), set.styles.end(), [&](const StyleSpec &s) {
            return s.id == *anno.style && !s.global;
        });
        line.detail =
            "style " + std::to_string(*anno.style) + (own ? " (document): " : " (global): ");
    }
    line.detail += coloursText(look);
}

// ---- Hover ----------------------------------------------------------------------------

std::string Session::describe(uint64_t userData, const AnnotationSet &set) const {
    // The first annotation with a matching number wins. Entries the set does not number get "[?]".
    for (const AnnoSpec &anno : set.annotations) {
        if (anno.number == userData) {
            std::string text = "[" + std::to_string(anno.number) + "] " + kindName(anno.kind);
            if (!anno.label.empty()) {
                text += " \"" + anno.label + "\"";
            }
            return text;
        }
    }
    return "[?] an entry the library made";
}

std::vector<std::string> Session::hover(const std::vector<uint32_t> &offsets,
                                        const AnnotationSet &set) {
    // Every offset is checked before any hover, so a bad offset throws before any line is
    // produced.
    for (const uint32_t offset : offsets) {
        checkOffset(offset, "offset", "--hover");
    }
    std::vector<std::string> lines;
    for (const uint32_t offset : offsets) {
        const ANPos pos = charPosition(offset, "--hover");
        // The walk from the first entry that is not wholly before the position.
        ANTrackInfo track{};
        track.cursor = AN_NONE;
        track.hiliteEntry = AN_NONE;
        // The track is started only to learn the entry under the cursor and is ended at once.
        const uint32_t state = ANStartAnnoTrack(doc_.get(), &pos, &track);
        const uint16_t entry = state == ANTRACK_NONE ? AN_NONE : track.cursor;
        ANEndAnnoTrack(doc_.get(), &track);

        // Cleared so that only the events from this move are listed.
        events_.clear();
        // The lines below read events_ directly after this call; notify is what collects them.
        ANAnnoEvent(doc_.get(), ANEVENT_MOVE, entry, &pos);
        const std::string prefix = "hover " + std::to_string(offset) + ": ";
        if (events_.empty()) {
            lines.push_back(prefix + "nothing entered or left");
        }
        for (const Event &event : events_) {
            std::string name = event.event == ANEVENT_ENTER ? "enter"
                               : event.event == ANEVENT_LEAVE
                                   ? "leave"
                                   : "event " + std::to_string(event.event);
            lines.push_back(prefix + name + " " + describe(event.userData, set) + " (tag " +
                            std::to_string(event.tag & ~kOwnTag) +
                            (event.wanted ? ")" : ", not wanted)"));
        }
    }
    // Left empty, so stray events do not carry over into the next hover.
    events_.clear();
    return lines;
}

}  // namespace anview
