// The annotation store through its interface: tables left by sequences of adding, clearing and
// copying, descriptor forms as stored and heard, freeing userData, building, binding.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.h"
#include "support/table_view.h"
#if defined(__linux__)
#include <dlfcn.h>
// While gLoop is set, the chunker's next ids stay (1) or go back (2); gReads counts the reads.
static uint32_t gLoop = 0, gReads = 0;
extern "C" uint32_t CHGetItem(CHHandle ch, uint32_t kind, uint32_t id, void *info, uint32_t *next) {
    static const auto real = reinterpret_cast<decltype(&CHGetItem)>(dlsym(RTLD_NEXT, "CHGetItem"));
    const uint32_t rc = real(ch, kind, id, info, next);
    if (gLoop == 0 || kind != 0 || next == nullptr || rc != 0) return rc;
    *next = gLoop == 1 ? id : (id > 2 ? 0 : id + 1);
    return ++gReads > 10000 ? 1 : rc;  // stops a walk that would not end
}
#endif

namespace {
using namespace annotest;  // NOLINT(google-build-using-namespace)
using antk::Fn;
constexpr uint32_t kNo = ANPOS_NOSUBITEM, kTop = 0xFFFFFFFF, kPara = antk::kItemParagraph;
const ANPos kAny{0, 0, 99, 0};                                           // a position not checked
DAHandle TextDoc() { return antk::loadText("ab\n\nhello world\n\nc"); }  // items 1 3 5, chars 0-13
class Store : public LeakCheckedTest {};

// Rows: "Name: anchor|steps|table|text|removed", later parts may go; T before the anchor: on the
// text document, else 20 plain items. Positions: I item, I.S sub-item, I:K or I.S:K text index K
// (-1 the greatest), :K at the anchor. Steps: a letter, then (if present) a position, '-' end,
// 'text', /tag (else 1), !result (else 0), *times (else once): h hilite, r range, p point, v value
// point, c cut mark, t text, # placeholder, e clear tags == /, x clear by flags (the item) and /, A
// answer the next removal with /, N no callback, F fail the next allocation (Fn the n-th), S go to
// the second document, K copy it into the first, k the first onto itself. Table: list order,
// tag@start-end (either may go); text: the anchor's, '#' a placeholder; removed: tags heard.
uint32_t Num(const char *&s) { return uint32_t(std::strtoul(s, const_cast<char **>(&s), 0)); }
bool More(const char *&s) { return *(s += std::strspn(s, " ")) != 0 && *s != '|'; }
ANPos ReadPos(const char *&s, ANPos at) {
    ANPos p = *s == ':' ? at : Pos(Num(s));
    if (*s == '.') p.subItemId = Num(++s);
    return *s == ':' ? TextPos(p.itemId, p.subItemId, Num(++s)) : p;
}
struct Op {
    uint32_t k, tag = 1, rc = 0, times = 1;
    ANPos a = kAny, b = kAny;
    std::u16string text{};
};
Op ReadOp(const char *&s, ANPos at) {
    Op op{static_cast<uint32_t>(*s++)};
    if (std::strspn(s, "0123456789:") != 0) op.a = ReadPos(s, at);
    if (*s == '-') op.b = ReadPos(++s, at);
    const char *end = *s == '\'' ? std::strchr(s + 1, '\'') : nullptr;
    if (end != nullptr) op.text.assign(s + 1, end), s = end + 1;
    if (*s == '/') op.tag = Num(++s);
    if (*s == '!') op.rc = Num(++s);
    if (*s == '*') op.times = Num(++s);
    return op;
}
uint32_t Apply(DAHandle d, DAHandle main, DAHandle second, const Op &op) {
    if (op.k == 'h') return AddHilite(d, op.a, op.b, op.tag);
    if (op.k == 'p' || op.k == 'v') return AddPoint(d, op.a, op.tag, 0, op.k == 'p' ? 2 : 4);
    if (op.k == 'c' || op.k == '#') return AddMark(d, op.k == '#' ? 6 : 7, op.a, op.tag);
    if (op.k == 'r') return AddRange(d, op.a, op.b, op.tag);
    if (op.k == 't') return AddText(d, op.a, op.text, op.tag);
    if (op.k == 'e') return ANClearAnnos(d, ANCLEAR_EQUAL, op.tag);
    if (op.k == 'x') return ANClearAnnos(d, static_cast<uint16_t>(op.a.itemId), op.tag);
    if (op.k == 'N') return ANSetCallback(d, nullptr, nullptr);
    return op.k == 'K' || op.k == 'k' ? ANCopyAnnos(main, op.k == 'K' ? second : main) : AN_OK;
}
using Heard = std::pair<std::vector<uint32_t>, std::vector<uint32_t>>;  // answers, removed tags
uint32_t Hear(uint16_t code, uint16_t, void *record, void *self) {
    auto &[answers, removed] = *static_cast<Heard *>(self);
    if (code != ANNOTIFY_REMOVED) return 0;
    removed.push_back(static_cast<ANAnnoRecord *>(record)->tag);
    return removed.size() <= answers.size() ? answers[removed.size() - 1] : 0;
}
uint32_t Init(DAHandle d) { return ANInit(d, nullptr, nullptr, nullptr); }
// A find record for the first annotation of any tag covering `key`.
ANFindRecord FindAt(const ANPos &key) {
    ANFindRecord find{};
    find.size = ANFINDRECORD_SIZE;
    find.mode = ANFIND_AT | ANFIND_MASK;
    find.key = key;
    return find;
}
// The same pseudo-random numbers on every platform: the next one below `below`.
struct Lcg {
    uint32_t seed;
    uint32_t operator()(uint32_t below) { return (seed = seed * 1103515245u + 12345u) % below; }
};
// At every `step`-th position below `positions`, finding answers alike in both documents.
void ExpectFindsAlike(DAHandle a, DAHandle b, uint32_t positions, uint32_t step) {
    for (uint32_t at = 0; at < positions; at += step) {
        ANFindRecord x = FindAt(Pos(at)), y = x;
        ASSERT_EQ(ANFindAnno(a, 0, &x), ANFindAnno(b, 0, &y)) << at;
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << at;
    }
}
void Check(const char *row) {
    SCOPED_TRACE(row);
    bool failsAllocations = false;  // an F step needs anwin
    for (const char *f = row; (f = std::strstr(f, " F")) != nullptr; ++f)
        failsAllocations |= f[2] == ' ' || std::isdigit(static_cast<unsigned char>(f[2])) != 0;
    if (!ANNO_HAVE_PLATFORM_CONTROLS && failsAllocations) return;
    const char *part[5] = {std::strchr(row, ':') + 1};
    const char *s = nullptr;
    for (int i = 1; i < 5; ++i) part[i] = (s = std::strchr(part[i - 1], '|')) ? s + 1 : "";
    const char *head = part[0];
    const bool onText = More(head) && *head == 'T';
    head += onText;
    const ANPos anchor = ReadPos(head, {});
    Doc doc(onText ? TextDoc() : PlainDocument(20)), second(onText ? TextDoc() : PlainDocument(20));
    Heard heard;
    ASSERT_EQ(ANInit(doc, nullptr, &Hear, &heard) + Init(second), AN_OK);
    DAHandle at = doc;
    for (s = part[1]; More(s);) {
        const Op op = ReadOp(s, anchor);
#if ANNO_HAVE_PLATFORM_CONTROLS
        if (op.k == 'F') anwin::failAllocation(op.a.kind == 99 ? 1 : op.a.itemId);
#endif
        if (op.k == 'A') heard.first.push_back(op.tag);
        if (op.k == 'S' || op.k == 'K') at = op.k == 'S' ? second : doc;
        for (uint32_t n = 0; n < op.times; ++n)
            EXPECT_EQ(Apply(at, doc, second, op), op.rc) << char(op.k) << " before" << s;
        ASSERT_EQ(DocumentRulesBroken(at), "") << char(op.k) << " before" << s;
    }
    const std::vector<Entry> list = ListEntries(doc);
    EXPECT_EQ(HasTable(doc), !list.empty()) << "a table left empty is freed";
    size_t i = 0;
    for (s = part[2]; More(s); ++i) {
        const uint32_t tag = Num(s);
        const Op w = *s == '@' ? ReadOp(s, anchor) : Op{'@'};
        ASSERT_LT(i, list.size()) << "tag " << tag;
        const ANAnnoRecord &r = list[i].record;
        const ANPos start = w.a == kAny ? r.start : w.a, end = w.b == kAny ? r.end : w.b;
        EXPECT_EQ(std::tuple(r.tag, r.start, r.end), std::tuple(tag, start, end)) << "entry " << i;
    }
    EXPECT_EQ(list.size(), i);
    More(s = part[3]);
    EXPECT_EQ(AnchorText(list, anchor, u'#'), std::u16string(s, s + std::strcspn(s, " |")));
    std::vector<uint32_t> removed;
    for (s = part[4]; More(s);) removed.push_back(Num(s));
    EXPECT_EQ(heard.second, removed);
}
#define X16 "xxxxxxxxxxxxxxxx"
#define Y16 "yyyyyyyyyyyyyyyy"
TEST_F(Store, SequencesLeaveTheirTable) {
    const char *const rows[] = {
        "TextGoesFirstRangesMergeOnlyRanges: 3|h3-5 t3'ab'/2 #3/3 r5-7/4|2 3 1@3-5 4|ab#",
        "TextGoesToTheEntrySpanningIt: 2|t2'abcdef' t:2'XY' #:4 t:7'12' t:5'<' t:4'>' t:13'!'|1 1 "
        "1|abXY>#<cd12ef!",
        "PlaceholderSplitsAText: 2|t2'123456'/9 #:3/4|9@:3-:4 4@:4 9|123#456",
        "PlaceholdersAtTextEnds: 2|t2'abc' #:0/2 #2/3 #:4/4|2 1@:4 4@:5 3@2|#abc##",
        "RangeEndingAtTheAnchor: 2|t2'abc' h1-2/2 h1-3/3 t2'de'/4|2@1-:3 3@1-3 1|abcde",
        "TextShiftsRangesNotPoints: 2|t2'abcdef' h:2-3/2 h:0-:2/3 h:1-:4/4 p:2/5 p:4/6 p:1/7 "
        "t:2'XY'/8|3@:0-:2 4@:1-:6 7@:1 5@:2-:3 2@:4 6@:6-:7 1|abXYcdef",
        "PointMovedIntoNewText: 2|p2 t2'abc'/2 p2/3 t2'de'/4|1@:0-:1 3@:3-:4 2|abcde",
        "RangeShiftedPastAPoint: 2|t2'abcdef' r:2-:4/2 p:2/3 h:2-:3/4 t:2'XY'/5|3 2 4 1|abXYcdef",
        "ItemEntriesDoNotStopTheShift: T3.7|h3-3.7 h3-3.11/2 t3.7'abcd'/3 #:2/4 t:1'XY'/5|1@3-:0 "
        "2 3 4 3|aXYb#cd",
        "RangeEndNeverBeforeStart: T2|h2-2 h1-1.0/2 t2'xy'/3 t1.0'z'/4|2@1-1.0 4 3 1@2-2|xy",
        "EmptyRangeStaysEmpty: 0|h:0-0 #0/2 #:0/3|3 1@:1-:1 2|##",
        "TouchMerges: 1|r3-5 r5-7/2 r1-3/3 r9-10/4 r6-8/5 r11-12/6 r10-13/7|1@1-8 4@9-13 6@10-13",
        "TextIndexOutsideTextRefused: 2|t:0'x'!15 t2'abc' #2 t:5'x'!15 t:4'x'!15 #:9!15 #3:0!15 "
        "t2.0:1'x'!15 t:3'x'|1 1|abcx#",
        // Text indices stop at the greatest instead of wrapping below those they sorted after.
        "TextIndicesStopAtTheTop: 2|t2'ab' p:-2/2 p:-1/3 c:-1/4 h:1-:-1/5 t:-1't'/6!15 #:-1/6!15 "
        "t2.-2't'/6!15 #2.-2/6!15 t:0'xyz'/7|5@:4-:-1 2@:-1-:-1 3@:-1-:-1 4 1|xyzab",
        "LastAnswerReturned: 1|p1/3 p2/3 p3/4 p4/3 e/99 A/9 A/0 A/5 e/3!5|4||3 3 3",
        "RemovedTextRenumbers: 1|t1'a' #1/2 t1'cde'/3 #1/4 t1'gh'/5 p:6/10 p:1/11 h:0-:7/12 p0/13 "
        "e/3|13@0 12@:0-:4 1@:1 11@:1 2 4@:3 10@:3-:4 5@1|a##gh|3",
        "LastTextGoes: 1|t1'abcd' h:1-:2/2 h:2-3/3 p:3/4 c:0/5 h0-:2/6 e/1|6@0-1 3@1-3 4@1-1.0||1",
        "EndPastTheLastTextMovesDown: 1|t1'ab' h0-:2/2 e/1|2@0-:0||1",
        "PointKeepsItsStepWhenTheLastTextGoes: 1|t1'ab' p:1/3 #1/2 e/2|3@:1-:2 1|ab|2",
        "TextBeforeBecomesLast: 1|t1'ab' #1/2 e/2 t1'c'/3|1@1-1.0|abc|2",
        "InnerTextCollapses: 1|t1'ab' #1/2 t1'cde'/3 #1/4 p:4/6 h:3-:5/7 h:1-:4/8 h:4-2/9 "
        "e/3|8@:1-:3 1 2@:3-:4 6@:3-:4 9@:3 4@1|ab##|3",
        "RenumberPastItems: T3.3|t3.3'ab' #3.3/2 t3.3'cd'/3 p:4/4 h3-4/5 e/2|5 4@:3 1@3.3|abcd|2",
        "JoinAtChar0: T1.0|t1.0'ab' #1.0/2 t1.0'cd'/3 p:1/4 p:4/6 h1-2/5 e/2|4 6@:3 5 1@1.0|abcd|2",
        "EmptyLastTextGoesWithItsTag: 1|t1'abc' #1/2 t1'' e/1|2@1-1.0|#|1 1",
        "PlaceholderGoneTextsJoin: 1|t1'ab' #1/2 t1'cde'/3 p:4/4 p:2/5 p1/6 h:1-:5/7 e/2 t1'f'/8"
        "|7@:1-:4 5@:2 4@:3 6@:5 1@1-1.0|abcdef|2",
        "WalkGoesOnBehindReleased: 1|t1'ab' #1/2 t1'cd'/3 p2/2 p3/3 t5'z'/4 h5-5/5 p5/4 p6/6 e/2 "
        "e/4|1 3 6|abcd|2 2 4 4",
        "SelectedTextNotJoined: 1|t1'ab' #1/2 t1'cd'/2 p:3/3 e/2|1@1 3@1|ab|2 2",
        // Texts of 64 units and more: the buffer grows, and stays as it was when it cannot.
        "JoinOutOfMemoryGives13: 1|t1'" X16 X16 "xxxxxxxx' #1/2 t1'" Y16
        "yyyyyyyy'/3 p:45/4 N F "
        "e/2!13|1@:40 4@:44 3@1|" X16 X16 "xxxxxxxx" Y16 "yyyyyyyy",
        // A large table's index joins its nodes down to one leaf with a single entry.
        "IndexedTableClearedToOne: 1|p3/2 p5/3*300 p7/4*40 N e/3 e/4|2@3",
        // Renumbered at one sibling anchor only, a copied highlight's end would come before its
        // start: it closes at the start.
        "CopiedExtentClosesAtItsStart: 3|t3'xyz'/9 S t3'ab'/2 t3.0'cd'/3 h3:0-3.0:1/4 K|9@:3 "
        "4@:3-:3 2 3|xyzab",
        "SiblingAnchorsBothWithText: 3|t3'ab' t3.0'cd'/2 t:1'X'/3 #:3/4 t3.0:1'Y'/5|1 4 1 2|aXb#",
        "FailedTextMovesNothing: 2|t2'ab' p:1/2 h:0-:2/3 F t:1'xy'!13 F #:1!13|3@:0-:2 2@:1 1|ab",
        "TextGrowsInPlace: 2|t2'" X16 X16 X16
        "xxxxxxxxxxxxxxx' t3'z'/2 F t2'yy'!13 F t:5'ab'!13 "
        "t2'yy' t:5'ab'|1 2|xxxxxab" X16 X16 "xxxxxxxxxxxxxxxxxxxxxxxxxxyy",
        "EntryMovedBehindTheWalk: T1.0|h1:1-1/7 S #1.0/7 v1.0/3 t1.0''/2 K x0/0|||7 7 2 3",
        // Flags 0 spare bit 31; 0x2000 (tag == value) wins over 0x1000 (tag has value's bits).
        "SelectionByFlagsAndTag: 1|p0/2 p1/4 p2/6 p3/7 p4/0x80000007 p5/0x80000006 p6/14 x1/7 "
        "x0x4000/14 x0x3000/6 x0x2001/4 x0/0 e/0x80000007 x0x1000/6|||6 4 2 7 14 0x80000007 "
        "0x80000006",
        // Copied text follows the destination's at an anchor both have text at, renumbered.
        "CopyToAnAnchorWithText: 2|S t2'abc' #:1/0x162 #:3 p:3 K K e/0x162|1@:2 1@:2 1@:3 1@:4 "
        "1@:6 1@:6 1@:7 1|ab#cab#c|0x162 0x162",
        // A copy cut short leaves "abc" out and numbers what follows it without it.
        "CopyAfterACopyCutShort: 2|S t2'abcd' #:3 F2 K K|1@:1 1@:2 1@:5 1@:6 1|#dabc#d",
        "CopyOneTextToAnAnchorWithText: 2|t2'ab' S t2'cd' K|1@:2 1|abcd",
        "CopyWithoutMemoryToPlanIt: 2|t2'ab' S t2'cd' F2 K!13|1|ab",
        "RangeWithoutItsTextTrack: 1|h0-3/2 F r1-8!13|2",
        // Growing asks for room ahead first, then for the step of ten alone: the ninth entry
        // grows the table in two tries, so the tenth allocates nothing and the text gets the
        // second failure.
        "GrowthFallsBackToTheStepAlone: 1|p0*8 F p1/2 F p2/3 t3'a'!13|1 1 1 1 1 1 1 1 2 3",
        // ...and has room for that step only: the next step, to 70, grows the block again.
        "GrowthFallsBackAtSixty: 1|p0*48 F p1/2 p0*10 N e/1|2",
        "SplitTakesTwoSlotsOrNone: 1|p0/2 p2/2 p3/2 p4/2 p5/2 p6/2 p7/2 t1'abc' F2 #:1!13|2 1 2 2 "
        "2 2 2 2|abc",
        // Copies merge by position, the destination's entry first on ties; onto itself: nothing
        "CopiesMergeByPosition: 1|h0-3/0xD0 p5/0xD1 S h7-9/0x52 p4/0x51 v5/0x53 h0-1/0x50 K "
        "k|0xD0 0x50 0x51 0xD1 0x53 0x52",
    };
    for (const char *row : rows) Check(row);
}

// ---- Descriptor forms: the record stored and the one heard, the same but for a point's end,
// heard as given (its start). Bytes past a form's size hold a pattern that must not be read.
using Put = std::pair<uint32_t, uint64_t>;  // offset, value (8 bytes when it needs them)
void CheckForm(uint16_t type, uint32_t size, ANPos a, ANPos b, std::vector<Put> puts, ANPos start,
               ANPos end, uint32_t mask, uint64_t user, uint64_t value, uint64_t at64) {
    SCOPED_TRACE(::testing::Message() << "type " << type << ", " << size << " bytes");
    std::vector<unsigned char> d(96, 0xA5);
    std::memset(d.data(), 0, size);
    std::memcpy(d.data() + 8, &a, sizeof a);
    if (type <= 4 && size >= 40) std::memcpy(d.data() + 24, &b, sizeof b);
    const std::u16string_view text = type == 5 ? u"hello" : u"";
    puts.insert(puts.end(), {{0, size}, {4, 0x11}});
    if (type == 5) puts.insert(puts.end(), {{32, uintptr_t(text.data())}, {40, text.size()}});
    for (const auto &[at, v] : puts) std::memcpy(d.data() + at, &v, v >> 32 != 0 ? 8 : 4);
    Doc doc(PlainDocument(20));
    Notifications heard;
    ASSERT_EQ(ANInit(doc, nullptr, &Notifications::Callback, &heard), AN_OK);
    ASSERT_EQ(ANAddAnno(doc, type, d.data()), AN_OK);
    const std::vector<Entry> list = ListEntries(doc);
    ASSERT_EQ(list.size() * 10 + heard.calls.size(), 11u) << "one entry, heard once";
    const ANAnnoRecord &r = list[0].record, &h = heard.calls[0].record;
    const uint32_t normal = type == 5 ? 96 : (type == 3 || type > 5 ? 64 : 72);
    const bool owns = user != 0 && (type == 1 || type == 3 || type == 5);
    EXPECT_EQ(std::tuple(r.size, r.tag, r.start, r.end, r.eventMask, r.userData, r.value, r.value64,
                         r.textLength, list[0].text, list[0].ownsUserData),
              std::tuple(normal, 0x11u, start, end, mask, user, value, type == 4 ? 0 : at64,
                         text.size(), text, owns));
    EXPECT_EQ(std::tuple(h.size, h.tag, h.start, h.end, h.eventMask, h.userData, h.value,
                         h.textLength, h.textBuffer, heard.calls[0].detail),
              std::tuple(normal, 0x11u, start, type == 1 || type == 3 ? end : start, mask, user,
                         value, text.size(), static_cast<uint16_t *>(nullptr), type));
    EXPECT_EQ(h.value64, type == 5 ? uintptr_t(text.data()) : at64) << "style or value at 64";
}
TEST_F(Store, EveryDescriptorFormIsStoredNormalised) {
    const ANPos p = Pos(2, 7), q = Pos(4), m = Pos(3, 2), t = TextPos(3, 4, 9);
    CheckForm(1, 72, p, q, {{40, 3}, {48, 0x1122334455}, {56, 77}, {64, 0x40000007}}, p, q, 3,
              0x1122334455, 77, 0x40000007);
    CheckForm(1, 60, q, p, {{40, 5}, {44, 0xDEADBEEF}, {48, 0x9999}, {56, 0x123}}, p, q, 5,
              0xDEADBEEF, 0, 0x123);  // given backwards, stored in order
    CheckForm(1, 48, p, q, {{40, 1}, {44, 0x77}}, p, q, 1, 0, 0, 0x77);
    CheckForm(2, 72, Pos(7), Pos(9), {{40, 2}, {48, 5}, {56, 6}, {64, 0xABCDEF0123}}, Pos(7),
              Pos(7, 0), 2, 5, 6, 0xABCDEF0123);
    CheckForm(4, 72, t, {}, {{56, 42}, {64, 0x77}}, t, TextPos(3, 4, 10), 0, 0, 42, 0x77);
    for (uint16_t type : {2, 4})
        CheckForm(type, 64, Pos(3), Pos(1), {{40, 0x10}, {44, 0x4444}, {56, 0x5555}}, Pos(3),
                  Pos(3, 0), 0x10, 0x4444, 0, 0x5555);
    CheckForm(2, 32, {9, 0xFF, 4, 0}, {}, {{24, 0x66}}, {9, 0, 0, 0}, {9, 1, 0, 0}, 4, 0, 0, 0x66);
    for (const auto &[size, user] : {Put{48, 0x1234567890}, {44, 0x90}, {40, 0}})
        CheckForm(3, size, Pos(5), Pos(2), {{40, user}}, Pos(2), Pos(5), 0, user, ~0ull << 32, 0);
    CheckForm(5, 48, Pos(3), {}, {{24, 0x8888}}, Pos(3), Pos(3, 0), 0, 0x8888, 0, 0);
    for (uint16_t type : {6, 7})
        for (const auto &[size, user] : {Put{32, 0x123456789}, {28, 0x77}})
            CheckForm(type, size, m, {}, {{24, user}}, m, Pos(3, 3), 0, user, 0, 0);
}

// ---- Copying; ANClearUserData frees once only blocks handed over with types 1, 3, 5 (counted).
ANHiliteStyle Style(uint32_t id, uint32_t c) { return {ANHILITESTYLE_SIZE, id, 1, c, 0, 0, 0, 0}; }
TEST_F(Store, CopyingAndFreeingUserData) {
    Doc src(PlainDocument(20)), doc(PlainDocument(20));
    ASSERT_EQ(Init(src) + Init(doc), AN_OK);
    for (const ANHiliteStyle &s : {Style(7, 0xFF), Style(8, 0xFF00)}) ANAddHiliteStyle(src, &s);
    for (const ANHiliteStyle &s : {Style(7, 0xFF0000), Style(9, 0x123)}) ANAddHiliteStyle(doc, &s);
    EXPECT_EQ(ANCopyAnnos(doc, src), AN_OK);
    EXPECT_EQ(ANGetHiliteStyle(doc, 8, nullptr), 0u) << "no entries: not even styles";
    const uint64_t shared = NewHeapBlock(8), text = NewHeapBlock(8), kept = NewHeapBlock(8),
                   theirs = NewHeapBlock(8);
    ASSERT_EQ(AddHilite(src, Pos(8), Pos(9), 5, 0x40000007, theirs, 3, 42), AN_OK);
    ASSERT_EQ(AddText(src, Pos(10), u"xyz", 6), AN_OK);
    EXPECT_EQ(ANCopyAnnos(doc, src), AN_OK);  // into an empty table: records as they are
    const std::vector<Entry> to = ListEntries(doc), from = ListEntries(src);
    ASSERT_EQ(to.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(!std::memcmp(&to[i].record, &from[i].record, 80) && to[i].text == from[i].text);
    ANHiliteStyle got{};
    for (const auto &[id, color] : {Put{7, 0xFF}, {8, 0xFF00}, {9, 0x123}})
        EXPECT_TRUE(ANGetHiliteStyle(doc, id, &got) == 1 && got.color1 == color) << "style " << id;
    ASSERT_EQ(AddHilite(doc, Pos(1), Pos(2), 1, 0, shared), AN_OK);
    ASSERT_EQ(AddRange(doc, Pos(3), Pos(4), 1, shared), AN_OK);
    ASSERT_EQ(AddText(doc, Pos(6), u"abcd", 1, text), AN_OK);  // split by the placeholder:
    ASSERT_EQ(AddMark(doc, AN_TYPE_PLACEHOLDER, TextPos(6, kNo, 2), 2, kept), AN_OK);
    ASSERT_EQ(AddPoint(doc, Pos(5), 3, 0, AN_TYPE_POINT, 0, shared), AN_OK);  // holds, never owns
    ASSERT_EQ(AddPoint(doc, Pos(5), 4, 0, AN_TYPE_VALUE, 0, kept), AN_OK);
    for (const Entry &e : ListEntries(doc)) EXPECT_EQ(e.ownsUserData, e.record.tag == 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ANClearUserData(doc), AN_OK);
    const uint64_t after[] = {0, 0, kept, 0, kept, theirs, 0};  // by tag: every holder lets go
    for (const Entry &e : ListEntries(doc)) EXPECT_EQ(e.record.userData, after[e.record.tag]);
    EXPECT_EQ(ANClearUserData(src), AN_OK);
    FreeHeapBlock(kept);
}

// ---- Building highlights (tag, events, style, start, end, userData: the first item) from ranges:
// 0 link; 1 marked end, before a text item; 2 field; 3 not built; 4 plain, ending in the next chunk
// past another code's end item and one of its code; 5 uncoloured; 6 no end item; 7 marked, last.
TEST_F(Store, BuildingMakesOneHighlightPerRangeOnce) {
    using Want = std::tuple<uint32_t, uint32_t, uint32_t, ANPos, ANPos, uint64_t>;
    std::vector<Want> want;
    antk::DocumentBuilder b;
    b.textItem("xyz");  // the next text item's characters do not start at 0
    uint32_t first = 0;
    auto span = [&](uint32_t code, uint32_t tag = 0, uint32_t events = 0, uint32_t style = 0) {
        b.range(first = b.item(kPara), code);
        b.item(kPara);
        b.item(antk::kItemRangeEnd, code);
        if (tag != 0) want.emplace_back(tag, events, style, Pos(first), Pos(b.item(kPara)), first);
    };
    span(0x8003000C, 0x80200000, 15, 0x40001002);
    span(0x80020008);
    const uint32_t text = b.textItem("hello");
    want.emplace_back(0x80100001, 15, 0x40001004, Pos(first),
                      Pos(text, kNo, text, b.charIds(text)[0]), first);
    span(0x84000010, 0x84000002, 15, 0x40001001);
    span(0x80000001);
    b.range(first = b.item(kPara), 0x81000000);
    b.item(antk::kItemRangeEnd, 0x8003000C);
    b.newChunk();
    b.item(kPara, 0x81000000);
    b.item(antk::kItemRangeEnd, 0x81000000);
    want.emplace_back(0x81000004, 0, 0x40001000, Pos(first), Pos(b.item(kPara)), first);
    span(0x82000000, 0x82000005, 12, 0x30000000);
    b.range(b.item(kPara), 0x84000010);
    span(0x80020008);
    want.emplace_back(0x80100007, 15, 0x40001004, Pos(first), Pos(kTop, kNo, kTop, kTop), first);
    Doc doc(b.build());
    Notifications heard;
    ASSERT_EQ(ANInit(doc, nullptr, &Notifications::Callback, &heard), AN_OK);
    antk::failCall(Fn::CHGetItemCount, 1, 66);
    EXPECT_EQ(ANBuildAnnos(doc), AN_OK);
    EXPECT_EQ(BuildCursor(doc) + heard.calls.size(), 0u) << "no range count: nothing examined";
    EXPECT_EQ((std::tuple{ANBuildAnnos(doc), BuildCursor(doc)}), std::tuple(0u, 8u));
    std::vector<Entry> list = ListEntries(doc);
    ASSERT_EQ(std::pair(list.size(), heard.calls.size()), std::pair(want.size(), want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FALSE(list[i].ownsUserData);
        for (const ANAnnoRecord *r : {&list[i].record, &heard.calls[i].record}) {
            EXPECT_EQ(Want(r->tag, r->eventMask, r->style, r->start, r->end, r->userData), want[i]);
            EXPECT_EQ(r->size, AN_RECORD_SIZE_POINT) << "stored as a highlight's record";
        }
    }
    antk::resetCalls();
    EXPECT_EQ(ANBuildAnnos(doc), AN_OK);
    EXPECT_EQ(antk::calls(Fn::CHGetItemId), 0u) << "every range is examined once";
    EXPECT_FALSE(ANClearAnnos(doc, ANCLEAR_MASK, 0x80000000) || ANBuildAnnos(doc));
    EXPECT_FALSE(HasTable(doc)) << "cleared ranges are not built again";
    antk::DocumentBuilder ub;  // range number 0 adds nothing to its kind's tag
    ub.range(ub.item(kPara), 0x82000000);
    ub.item(antk::kItemRangeEnd, 0x82000000);
    Doc uncolored(ub.build());
    ASSERT_EQ(Init(uncolored) + ANBuildAnnos(uncolored), AN_OK);
    ASSERT_EQ(ListEntries(uncolored).size(), 1u);
    EXPECT_EQ(ListEntries(uncolored)[0].record.tag, 0x82000000u);
#if defined(__linux__)  // the end search ends on a chunker whose next ids go round
    for (uint32_t loop : {1, 2}) {
        antk::DocumentBuilder lb;
        for (int i = 0; i < 6; ++i) lb.item(kPara);
        lb.range(0, 0x81000000);
        Doc looping(lb.build());
        ASSERT_EQ(Init(looping), AN_OK);
        std::tie(gLoop, gReads) = std::tuple(loop, 0u);
        EXPECT_EQ(ANBuildAnnos(looping), AN_OK);
        gLoop = 0;
        EXPECT_TRUE(gReads > 0 && gReads < 10) << gReads << " reads: the walk went round";
        EXPECT_EQ(BuildCursor(looping) * 2 + HasTable(looping), 2u) << "the range is passed over";
    }
#endif
}

TEST_F(Store, BindingMakesFindsAndDropsTheState) {
    // Option (kTop: no chunker, 0x10 wide), a lock failure's code (kills module data), charset
    // asked.
    for (const auto &[option, rc, asked] :
         {std::tuple(0x10u, 0u, 0u), {0x0Fu, 0u, 1u}, {kTop, 0u, 0u}, {0u, 42u, 1u}}) {
        antk::DocumentBuilder b;
        option == kTop ? b.noChunker() : b.option(option);
        Doc doc(b.build());
        antk::resetCalls();
        if (rc != 0) antk::failCall(Fn::DALockModuleData, 1, rc);
        EXPECT_EQ(ANInit(doc, nullptr, nullptr, nullptr), rc) << option;
        EXPECT_EQ(std::tuple(antk::annoSlot(doc) != nullptr, antk::moduleDataDestroyed(doc),
                             antk::calls(Fn::UTGetOSCharSet), antk::calls(Fn::DAUnlockModuleData)),
                  std::tuple(rc == 0 && option != kTop, rc != 0, uint64_t(asked),
                             uint64_t(rc != 0 || option != kTop)));
    }
    Doc doc(PlainDocument(2)), bare(PlainDocument(2));
    antk::failCall(Fn::DALockModuleData, 1, 0);  // "succeeds" without handing the slots over
    EXPECT_EQ(Init(bare), AN_ERR_NOSTATE);
    EXPECT_EQ(antk::annoSlot(bare), nullptr);
    antk::failCall(Fn::DAGetHChunker, 1, 43);
    EXPECT_EQ(Init(bare), 43u) << "the chunker's handle could not be had";
#if ANNO_HAVE_PLATFORM_CONTROLS
    anwin::failAllocation(2);  // its style table: then there is none, and styles are refused
#endif
    ASSERT_FALSE(Init(doc) || Init(bare) || AddPoint(doc, Pos(1)));
    const ANHiliteStyle style{ANHILITESTYLE_SIZE, 7, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ANAddHiliteStyle(doc, &style) + ANCopyAnnos(bare, doc),
              15u * ANNO_HAVE_PLATFORM_CONTROLS);
    antk::failCall(Fn::DARetrieveDocHandle, 1, 54);
    EXPECT_EQ(ANDeInit(doc), 54u);
    antk::failCall(Fn::DALockModuleData, 1, 55);
    EXPECT_EQ(ANDeInit(doc), 55u);
    EXPECT_EQ(ListEntries(doc).size(), 1u) << "a failed de-init keeps the state";
}
// A caller's block whose annotation merges (ranges, text) or goes unannounced (a join, an emptied
// range) is freed by ANClearUserData, unless another annotation owns it (the fixture counts).
TEST_F(Store, BlocksOfAnnotationsThatMergeOrGoUnannouncedAreFreed) {
    Doc doc(PlainDocument(20));
    const uint64_t shared = NewHeapBlock(8);
    auto b = [] { return NewHeapBlock(8); };
    const ANPos t1 = TextPos(9, kNo, 1), t2 = TextPos(9, kNo, 2);
    for (const uint32_t rc :
         {Init(doc), AddRange(doc, Pos(1), Pos(3), 1, b()), AddRange(doc, Pos(3), Pos(5), 1, b()),
          AddHilite(doc, Pos(6), Pos(8), 1, 0, shared), AddRange(doc, Pos(5), Pos(6), 1, shared),
          AddText(doc, Pos(7), u"ab", 1, b()), AddText(doc, Pos(7), u"cd", 1, b()),
          AddMark(doc, 6, Pos(7), 2), AddText(doc, Pos(7), u"ef", 3, b()),
          AddText(doc, Pos(9), u"xyz", 4), AddRange(doc, t1, t2, 5, b()),
          ANClearAnnos(doc, ANCLEAR_EQUAL, 2), ANClearAnnos(doc, ANCLEAR_EQUAL, 4)})
        EXPECT_EQ(rc, AN_OK);
    EXPECT_EQ(ListEntries(doc).size(), 3u);
    EXPECT_EQ(ANClearUserData(doc), AN_OK);
}
// An index dropped for want of memory while a large table grows is made again from the list
// when next asked for, in one piece and several levels high: the table ends as one built
// without failures, every search answers as there, and the rules hold.
#if ANNO_HAVE_PLATFORM_CONTROLS
TEST_F(Store, AnIndexDroppedForWantOfMemoryIsMadeAgainWithTheSameAnswers) {
    Doc doc(PlainDocument(7000)), plain(PlainDocument(7000));
    ASSERT_EQ(Init(doc) + Init(plain), AN_OK);
    Lcg next{12345};
    uint32_t outlived = 0;  // adds that succeeded though an allocation failed
    for (uint32_t i = 0; i < 5000; ++i) {
        const uint32_t at = next(6900), kind = next(3);
        const auto add = [&](DAHandle d) {
            return kind == 0 ? AddPoint(d, Pos(at), i)
                             : AddRange(d, Pos(at), Pos(at + next(40)), i);
        };
        const uint32_t saved = next.seed;
        anwin::resetCounters();
        ASSERT_EQ(add(plain), AN_OK) << i;
        const uint64_t made = anwin::allocations();
        next.seed = saved;
        // From the 3000th add, the last allocation of each add that makes two fails: the
        // growth of the table or of the index, which drops the index.
        const bool armed = i >= 3000 && made >= 2;
        if (armed) anwin::failAllocation(made);
        anwin::resetCounters();
        const uint32_t rc = add(doc);
        outlived += armed && rc == AN_OK && anwin::allocations() >= made ? 1 : 0;
        anwin::clearFailures();
        next.seed = saved;
        if (rc == AN_ERR_NOMEM) {
            ASSERT_EQ(add(doc), AN_OK) << i;  // the table's growth failed
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectFindsAlike(doc, plain, 7000, 7));
    EXPECT_GT(outlived, 0u) << "no failure fell on the index";
    const std::vector<Entry> got = ListEntries(doc), want = ListEntries(plain);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].record.tag, want[i].record.tag) << i;
}
#endif
// A large table thinned out everywhere joins nodes on every level: the rules hold after each
// removal, and finding answers as in a table made afresh of what is left.
TEST_F(Store, ATableThinnedOutAnswersAsOneMadeAfreshOfWhatIsLeft) {
    Doc doc(PlainDocument(5000)), fresh(PlainDocument(5000));
    ASSERT_EQ(Init(doc) + Init(fresh), AN_OK);
    Lcg next{99};
    struct Anno {
        uint32_t at, length, tag;
    };
    std::vector<Anno> annos;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t at = next(4900), length = next(3) == 0 ? 0 : 1 + next(60);
        annos.push_back({at, length, i % 300});
    }
    const auto add = [](DAHandle d, const Anno &a) {
        return a.length == 0 ? AddPoint(d, Pos(a.at), a.tag)
                             : AddHilite(d, Pos(a.at), Pos(a.at + a.length), a.tag);
    };
    for (const Anno &a : annos) ASSERT_EQ(add(doc, a), AN_OK);
    const auto kept = [](uint32_t tag) { return tag % 6 == 5; };
    for (uint32_t tag = 0; tag < 300; ++tag) {
        if (kept(tag)) continue;
        ASSERT_EQ(ANClearAnnos(doc, ANCLEAR_EQUAL, tag), AN_OK);
        ASSERT_EQ(DocumentRulesBroken(doc), "") << tag;
    }
    for (const Anno &a : annos) {
        if (kept(a.tag)) {
            ASSERT_EQ(add(fresh, a), AN_OK);
        }
    }
    ASSERT_EQ(ListEntries(doc).size(), ListEntries(fresh).size());
    ASSERT_NO_FATAL_FAILURE(ExpectFindsAlike(doc, fresh, 5000, 3));
}
// Annotations and text added at random grow the index through splits on every level, the root
// among them; its counts, ends and figures hold after each hundred.
TEST_F(Store, AnIndexGrownAtRandomThroughEveryLevelKeepsItsRules) {
    Doc doc(PlainDocument(9000));
    ASSERT_EQ(Init(doc), AN_OK);
    Lcg next{7};
    for (uint32_t i = 1; i <= 6000; ++i) {
        const uint32_t at = next(8900), kind = next(4);
        const uint32_t rc = kind == 0   ? AddText(doc, Pos(at), u"ab", i)
                            : kind == 1 ? AddHilite(doc, Pos(at), Pos(at + 1 + next(30)), i)
                            : kind == 2 ? AddRange(doc, Pos(at), Pos(at + 1 + next(30)), i)
                                        : AddPoint(doc, Pos(at), i);
        ASSERT_EQ(rc, AN_OK) << i;
        if (i % 100 == 0) {
            ASSERT_EQ(DocumentRulesBroken(doc), "") << i;
        }
    }
}
// Adding alone never leaves an index node saying that an item may reach the next one when it
// ends before it: each new entry's neighbours, each split's halves and each farthest end that
// grows are set exactly, so that searches pass over every item they can.
TEST_F(Store, AddingKeepsEveryOverhangBitOfTheIndexExact) {
    Doc doc(PlainDocument(9000));
    ASSERT_EQ(Init(doc), AN_OK);
    Lcg next{5};
    for (uint32_t i = 1; i <= 5000; ++i) {
        const uint32_t at = next(8900);
        // Mostly short highlights and points, a few long highlights over many entries.
        const uint32_t length = next(50) == 0 ? 1 + next(400) : next(3);
        const uint32_t rc =
            length == 0 ? AddPoint(doc, Pos(at), i) : AddHilite(doc, Pos(at), Pos(at + length), i);
        ASSERT_EQ(rc, AN_OK) << i;
        if (i % 250 == 0) {
            ASSERT_EQ(LooseOverhangBits(doc), 0u) << i;
            ASSERT_EQ(DocumentRulesBroken(doc), "") << i;
        }
    }
}
// A walk that turns back to just before an early text, after a step in a text far behind it,
// steps into the early text: the text the index's cursor keeps before the one the walk stood
// in is found backwards through the inner levels, from a leaf under another child of the root.
TEST_F(Store, AWalkTurnedBackBeforeAnEarlierTextStepsIntoIt) {
    Doc doc(PlainDocument(9000));
    ASSERT_EQ(Init(doc), AN_OK);
    ASSERT_EQ(AddText(doc, Pos(10), u"ab"), AN_OK);
    for (uint32_t i = 20; i < 8000; ++i) ASSERT_EQ(AddPoint(doc, Pos(i), i), AN_OK);
    ASSERT_EQ(AddText(doc, Pos(8500), u"cd"), AN_OK);
    ANPos next{};
    const ANPos inLater = TextPos(8500, kNo, 0), beforeEarlier = Pos(9);
    ASSERT_EQ(ANNextPos(doc, &inLater, &next), AN_OK);
    EXPECT_EQ(next, TextPos(8500, kNo, 1));
    ASSERT_EQ(ANNextPos(doc, &beforeEarlier, &next), AN_OK);
    EXPECT_EQ(next, TextPos(10, kNo, 0));
    EXPECT_EQ(DocumentRulesBroken(doc), "");
}
// Text entries few and far between among many points, added in document order and then
// thinned out by tag, a fifth of the points at a time from every node: splits that move a
// leaf's text into a new node under a new inner node, and joins of thinned nodes with and
// without text, keep every node's text bits true to its text entries, so that a search for
// text passes over none it should open.
TEST_F(Store, RareTextsKeepTheIndexTextBitsTrueThroughSplitsAndJoins) {
    Doc doc(PlainDocument(31000));
    ASSERT_EQ(Init(doc), AN_OK);
    constexpr uint32_t kTextTag = 9;
    for (uint32_t i = 0; i < 30000; ++i) {
        ASSERT_EQ(
            i % 97 == 96 ? AddText(doc, Pos(i), u"t", kTextTag) : AddPoint(doc, Pos(i), i % 5),
            AN_OK);
        if (i % 1000 == 999) {
            ASSERT_EQ(DocumentRulesBroken(doc), "") << i;
        }
    }
    for (uint32_t tag = 0; tag < 5; ++tag) {
        ASSERT_EQ(ANClearAnnos(doc, ANCLEAR_EQUAL, tag), AN_OK);
        ASSERT_EQ(DocumentRulesBroken(doc), "") << tag;
    }
    EXPECT_EQ(ListEntries(doc).size(), 30000u / 97);
}

// Entries crowded into a few items at subItemIds of every magnitude, with others in items far
// apart, take their places in document order in an index grown at random, and the index's
// keys and figures hold after each hundred: the long runs of entries with one item, whose
// keys are equal, are searched through their slots.
TEST_F(Store, AnIndexPlacesEntriesOfEveryItemAndSubItemMagnitude) {
    Doc doc(PlainDocument(9000));
    ASSERT_EQ(Init(doc), AN_OK);
    const uint32_t subs[] = {kNo, 0, 1, 2, 7, 1000, 0x10000, 0x7FFFFFFF, 0xFFFFFFF0, 0xFFFFFFFE};
    Lcg next{11};
    for (uint32_t i = 1; i <= 3000; ++i) {
        const uint32_t item = next(3) == 0 ? next(8990) : 3998 + next(6);
        ANPos at = Pos(item, subs[next(10)]);
        if (next(8) == 0) at.kind = ANPOS_ANNOTEXT;
        const uint32_t kind = next(3);
        const uint32_t rc = kind == 0   ? AddPoint(doc, at, i)
                            : kind == 1 ? AddHilite(doc, at, Pos(item + 1 + next(3)), i)
                                        : AddRange(doc, at, Pos(item + next(2), subs[next(10)]), i);
        ASSERT_EQ(rc, AN_OK) << i;
        if (i % 100 == 0) {
            ASSERT_EQ(DocumentRulesBroken(doc), "") << i;
        }
    }
    EXPECT_EQ(DocumentRulesBroken(doc), "");
}
// The rules checker names each fault put into a sound indexed state, and the state is sound
// again once it is taken out.
TEST_F(Store, TheCheckerNamesEachFaultPutIntoAnIndexedState) {
    Doc doc(PlainDocument(400));
    ASSERT_EQ(Init(doc), AN_OK);
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(i % 3 == 0 ? AddRange(doc, Pos(i), Pos(i + 5)) : AddPoint(doc, Pos(i)), AN_OK);
    ASSERT_EQ(AddText(doc, Pos(7), u"ab"), AN_OK);
    ANFindRecord find = FindAt(Pos(0));
    ASSERT_EQ(ANFindAnno(doc, 0, &find), AN_OK);  // changes in place are taken in
    const std::string node = "an index node ", cursor = "an index reach cursor names a wrong entry";
    const std::string overhang =
        node + "says an item ends before the next one starts, and it does not";
    const std::string leafText = "an index leaf's text bit says other than its slot's type";
    const struct {
        StateFault fault;
        uint32_t which;
        std::string rule;
    } rows[] = {
        {StateFault::EmptyChild, 0, node + "holds no items or too many"},
        {StateFault::FreeCount, 0, "the index loses nodes or counts its free chain wrong"},
        {StateFault::ReachCursor, 0, cursor},  // class All, reaching
        {StateFault::ReachCursor, 1, cursor},  // class All, reaching past
        {StateFault::ReachCursor, 5, cursor},  // ranges, reaching past
        {StateFault::Farthest, 0, node + "names a wrong farthest end"},
        {StateFault::Farthest, 2, node + "names a wrong farthest end"},
        {StateFault::GroupEnd, 0, "an index node's group figure is below an end it holds"},  // root
        {StateFault::GroupEnd, 1, "an index node's group figure is below an end it holds"},  // leaf
        {StateFault::BlockKey, 0, node + "keeps a wrong block key"},
        {StateFault::KeyPastItems, 0, node + "keeps a key past its items"},
        {StateFault::Overhang, 0, overhang},  // root
        {StateFault::Overhang, 1, overhang},  // leaf
        {StateFault::TextBits, 0, node + "says an item holds no text entry, and it does"},
        {StateFault::TextBits, 1, leafText},  // cleared
        {StateFault::TextBits, 2, leafText},  // set
        {StateFault::TextCursor, 0, "the index's text cursor names wrong entries"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(RuleBrokenWith(doc, row.fault, row.which), row.rule)
            << static_cast<int>(row.fault) << " " << row.which;
    }
    EXPECT_EQ(DocumentRulesBroken(doc), "");
}
TEST_F(Store, FullTableRefusesWith13) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "65529 entries: too slow with the address sanitizer's allocator";
#endif
    Doc doc(PlainDocument(1));
    ASSERT_EQ(Init(doc), AN_OK);
    ASSERT_EQ(AddText(doc, Pos(0), u"ab"), AN_OK);
    for (uint32_t i = 1; i < 65528; ++i) ASSERT_EQ(AddPoint(doc, Pos(i)), AN_OK) << i;
    const std::vector<uint8_t> before = TableBytes(doc);
    EXPECT_EQ(AddMark(doc, 6, TextPos(0, kNo, 1)), AN_ERR_NOMEM) << "a split needs two slots";
    EXPECT_EQ(TableBytes(doc), before);
    EXPECT_EQ(AddPoint(doc, Pos(65528), 9), AN_OK) << "stored, and the table is full";
    EXPECT_EQ(AddPoint(doc, Pos(65529)), AN_ERR_NOMEM);
    EXPECT_EQ(AddText(doc, Pos(0), u"a"), AN_ERR_NOMEM);
    EXPECT_EQ(ANClearAnnos(doc, ANCLEAR_EQUAL, 9), AN_OK);
    EXPECT_EQ(AddPoint(doc, Pos(65529)), AN_OK) << "a removal makes room again";
    EXPECT_EQ(ListEntries(doc).size(), 65529u);
}
}  // namespace
