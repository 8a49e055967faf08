// The fuzz target: decodes its input into two toolkit documents, a global style table and
// calls over all 28 exports, as a viewer would make them and as a careless one might. After
// every operation the table rules hold, read-only operations leave the tables alone, and the
// answers are held against brute-force readings of the table. At the end of an input every
// heap and global block is back and no secondary document or content is open.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anno/anno.h"
#include "anno/toolkit.h"
#include "fuzz_support.h"

#if !defined(_WIN32)
#include "anno/winapi_test.h"
#define ANNO_FUZZ_PLATFORM_CONTROLS 1
#else
#define ANNO_FUZZ_PLATFORM_CONTROLS 0
#endif

namespace annofuzz {

uint64_t apiCalls = 0;
Settings settings;
// The text Fail prints after "while:"; SetContext replaces it at setup, at every operation and at
// finishing, so a failure names the step that was running.
static std::string context;
// Go empties it at the start of each input, and every operation appends its own line, so a failure
// report lists all the operations that led to the failing one.
static std::vector<std::string> trail;  // the operations of the current input

void SetContext(const std::string &what) { context = what; }

// Prints the broken rule, the context and the whole trail, then aborts so the fuzzer keeps the
// input as a crash; stderr is flushed first because abort does not flush stdio streams.
void Fail(const std::string &what) {
    std::fprintf(stderr, "\nanno_fuzz: FAILED: %s\n  while: %s\n  operations of this input:\n",
                 what.c_str(), context.c_str());
    for (const std::string &op : trail) std::fprintf(stderr, "    %s\n", op.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Text(const ANPos &pos) { return annotest::PosText(pos); }

// Maps a slot number to that entry's index in `list`; slots missing from the list read -1 because
// resize fills new cells with -1. Example: slots {3, 1} give at = {-1, 1, -1, 0}. Slot 3 first
// grows the vector to four cells and sets at[3] = 0, then slot 1 sets at[1] = 1. If a slot appears
// twice, the later index wins.
SlotIndex::SlotIndex(const std::vector<Entry> &list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].slot >= at.size()) at.resize(list[i].slot + 1u, -1);
        at[list[i].slot] = static_cast<int>(i);
    }
}

// The four-iterator std::equal also requires equal lengths. Each pair is compared through copies,
// with x's text buffer pointer and capacity overwritten by y's. Only a moved or regrown buffer is
// therefore ignored, while the text itself is still compared through `text`.
bool SameListing(const std::vector<Entry> &a, const std::vector<Entry> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](Entry x, Entry y) {
        x.record.textBuffer = y.record.textBuffer, x.record.textCapacity = y.record.textCapacity;
        return x.slot == y.slot && x.type == y.type && x.text == y.text &&
               // Every byte, padding included: a copy is the record as it was.
               // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
               std::memcmp(&x.record, &y.record, sizeof(ANAnnoRecord)) == 0;
    });
}

namespace {

// The two entry types that add units to an anchor's annotation text: a text adds textLength units
// and a placeholder adds one, which CheckAdded and Copy write as U+FFFF.
bool IsText(const Entry &e) { return e.type == AN_TYPE_TEXT || e.type == AN_TYPE_PLACEHOLDER; }

// ---- The documents -----------------------------------------------------------------

uint32_t RangeCode(Input &in) {
    // Most picks take one of the five fixed codes below; picks of 5 or 6 take a raw 32-bit value
    // from the input instead.
    static constexpr uint32_t kCodes[] = {0x8003000C, 0x80020008, 0x84000010, 0x81000000,
                                          0x82000000};
    const uint32_t pick = in.below(7);
    return pick < 5 ? kCodes[pick] : in.u32();
}

// What the callback of one document heard, and what it answered.
struct Recorder {
    // Cleared by Go before every operation, so each check sees only the notifications that
    // operation caused.
    std::vector<Note> notes;
    uint32_t seed = 1;
};

// Copies the bytes the library passes into the note, into `event` for event notifications and into
// `record` otherwise. It answers with the next value of a linear congruential sequence, so the
// library gets varied return values that Clear can compare with its result.
uint32_t Notify(uint16_t code, uint16_t detail, void *record, void *data) {
    auto *recorder = static_cast<Recorder *>(data);
    Note note{code, detail, {}, {}, 0};
    const bool event = code == ANNOTIFY_EVENT;
    if (record != nullptr)
        std::memcpy(event ? static_cast<void *>(&note.event) : &note.record, record,
                    event ? sizeof note.event : sizeof note.record);
    // Example: seed 1 becomes 1103527590, whose upper bits give 16838, the first answer of every
    // document.
    note.returned = (recorder->seed = recorder->seed * 1103515245u + 12345u) >> 16;
    recorder->notes.push_back(note);
    return note.returned;
}

// One document's fuzz state: the handle, its items and content positions from Describe, the number
// of ranges it was built with, and what the callback heard. It also holds whether a callback is
// installed and which userData blocks it was given.
struct Document {
    DAHandle handle = nullptr;
    std::vector<antk::ItemView> items;
    // Each character of a text item is one position; every other item, and a text item with no
    // characters, is one ANPOS_NOSUBITEM position.
    std::vector<ANPos> content;  // content positions in walk order
    // How many ranges BuildDocument added; Build expects ANBuildAnnos to leave the build cursor at
    // this count.
    uint32_t ranges = 0;
    Recorder recorder;
    // Updated only when ANInit or ANSetCallback succeeds; Add, Clear and Event expect
    // notifications only while it is set.
    bool callback = false;
    // Added to by NewBlock and trimmed by ClearUserData once the document no longer holds a block;
    // Finish frees what remains.
    std::set<uint64_t> blocks;   // userData blocks handed to this document, still live
    // Styles accepts AN_ERR_BADARG from the document's style calls while this is set, and a
    // successful style add clears it.
    bool noStylesMaybe = false;  // bound under a failure: its style table may not exist
};

// Bind and Lifecycle check that ANInit fills this slot and ANDeInit empties it, so this serves as
// the test of whether a document has annotation state.
bool Bound(const Document &d) { return antk::annoSlot(d.handle) != nullptr; }

// Disarms toolkit call failures and, where the platform controls exist, allocation failures too.
void ClearFailures() {
    antk::clearFailures();
#if ANNO_FUZZ_PLATFORM_CONTROLS
    anwin::clearFailures();
#endif
}

// Builds a random document of 1 to maxItems items. Item codes 0 to 3 make text items of one to
// four lowercase letters, and 4 makes a cut item. Codes 5 and 6 make skipped items, 7 a range-end
// item with a range code, 10 a type-0 item with a value under 3, and the rest paragraph items.
DAHandle BuildDocument(Input &in, uint32_t maxItems, uint32_t *ranges) {
    antk::DocumentBuilder builder(2 + in.below(8));
    const uint32_t count = 1 + in.below(maxItems);
    std::vector<uint32_t> ids, texts;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = in.below(13);
        if (k < 4) {
            std::string chars(1 + in.below(4), 'a');
            for (char &c : chars) c = static_cast<char>('a' + in.below(26));
            texts.push_back(builder.textItem(std::string_view(chars)));
            ids.push_back(texts.back());
            continue;
        }
        // Codes 8 and 9 first open a new chunk or section and then fall through to the last branch
        // below, adding a paragraph item.
        if (k == 8) builder.newChunk();
        if (k == 9) builder.newSection();
        ids.push_back(k == 4    ? builder.cutItem()
                      : k < 7   ? builder.skippedItem(k == 5 ? antk::kItemSkip : antk::kItemSkip2)
                      : k == 7  ? builder.item(antk::kItemRangeEnd, RangeCode(in))
                      : k == 10 ? builder.item(0, in.below(3))
                                : builder.item(antk::kItemParagraph));
    }
    *ranges = in.below(4);
    // Each of the 0 to 3 ranges goes on any item id recorded above, text or not, so ranges may
    // start on the same item.
    for (uint32_t r = 0; r < *ranges; ++r) builder.range(ids[in.below(ids.size())], RangeCode(in));
    // Only when the document has a text item: one of them is given one of four hiding flag sets.
    if (!texts.empty() && in.chance(32)) {
        const uint32_t flags[] = {0, 0x10000, 0x100000, 0x120000};
        builder.hideItemText(texts[in.below(texts.size())], flags[in.below(4)]);
    }
    if (in.chance(64)) builder.option(0x10);
    return builder.build();
}

// Must run after the document is built: it reads the item list back and derives the content
// positions every picker and walk uses. Example: a text item with three characters starting at f
// gives f, f+1 and f+2, while a paragraph gives one position with ANPOS_NOSUBITEM.
void Describe(Document &d) {
    d.items = antk::items(d.handle);
    d.content.clear();
    for (const antk::ItemView &item : d.items) {
        for (uint32_t c = 0; c < item.charCount && item.type == antk::kItemText; ++c)
            d.content.push_back(ANPos{item.id, item.firstChar + c, 0, 0});
        if (item.type != antk::kItemText || item.charCount == 0)
            d.content.push_back(ANPos{item.id, ANPOS_NOSUBITEM, 0, 0});
    }
}

// Ten fixed tags for picks under 10; picks of 10 and 11 take a raw 32-bit value.
uint32_t PickTag(Input &in) {
    static constexpr uint32_t kTags[] = {0, 1, 2, 3, 6, 7, 14, 0x80000001, 0x80000007, 0x80200000};
    const uint32_t pick = in.below(12);
    return pick < 10 ? kTags[pick] : in.u32();
}

// Plain anchors that carry annotation text, with the number of their units.
std::vector<std::pair<ANPos, uint32_t>> TextAnchors(const std::vector<Entry> &list) {
    // Entries whose starts SameAnchor treats as one anchor are merged, with a linear search over
    // the anchors found so far. Example: two texts of 3 and 2 units and a placeholder at one
    // anchor give one pair with 6 units.
    std::vector<std::pair<ANPos, uint32_t>> out;
    for (const Entry &e : list) {
        if (!IsText(e)) continue;
        const uint32_t units = e.type == AN_TYPE_TEXT ? e.record.textLength : 1;
        size_t k = 0;
        while (k < out.size() && !SameAnchor(out[k].first, e.record.start)) ++k;
        if (k == out.size()) out.push_back({e.record.start, 0});
        out[k].second += units;
    }
    return out;
}

// The pick falls into one of several bands. From 0 to 8 it is a content position, 8 with a random
// kind and text index. From 9 to 13 it lies inside annotation text, and from 14 and 15 on an item.
// From 16 and 17 it is an entry's start or end, and from 18 and 19 raw values.
ANPos PickPos(Input &in, const Document &d) {
    const uint32_t how = in.below(20);
    if (how < 9) {
        ANPos p = d.content[in.below(d.content.size())];
        if (how == 8) p.kind = in.chance(128) ? 4 : in.below(8), p.textIndex = in.below(4);
        return p;
    }
    if (how < 14) {
        // Inside annotation text: at an anchor that has some, or at any content position.
        const std::vector<std::pair<ANPos, uint32_t>> anchors = TextAnchors(ListEntries(d.handle));
        ANPos p = d.content[in.below(d.content.size())];
        uint32_t units = 0;
        // Picks 9 to 12 use an anchor that has text when any exists; pick 13, or a table without
        // text, keeps the content position with 0 units.
        if (!anchors.empty() && how < 13) std::tie(p, units) = anchors[in.below(anchors.size())];
        p.kind = ANPOS_ANNOTEXT;
        // Indices run from 0 to units + 1, so the end of the text and one past it are both tried.
        // Example: 3 units give indices 0 to 4.
        p.textIndex = in.below(units + 2);
        return p;
    }
    if (how < 16) {
        // On an item, or one of its characters, or beyond the document's last item.
        const antk::ItemView &item = d.items[in.below(d.items.size())];
        ANPos p{item.id, ANPOS_NOSUBITEM, 0, 0};
        // Pick 15 takes an id 1 to 3 above the last item's id.
        if (how == 15) p.itemId = d.items.back().id + 1 + in.below(3);
        if (in.chance(64)) p.subItemId = item.firstChar + in.below(6);
        return p;
    }
    if (how < 18) {
        const std::vector<Entry> list = ListEntries(d.handle);
        // An empty table has no starts or ends, so the first content position stands in.
        if (list.empty()) return d.content.front();
        const Entry &e = list[in.below(list.size())];
        return in.chance(128) ? e.record.start : e.record.end;
    }
    // One pick in four takes a fully raw item id, the rest an id under 0x30000. Kind and text
    // index are mostly small, so nearby positions are hit more often than random ones.
    return ANPos{in.below(4) == 0 ? in.u32() : in.below(0x30000),
                 in.chance(128) ? ANPOS_NOSUBITEM : in.u32(),
                 in.chance(200) ? in.below(8) : in.u32(), in.below(8)};
}

// The positions a viewer's walk meets, from the document's first content position.
// Unchecked, it stops where stepping fails to move forward; checked, that is a finding.
std::vector<ANPos> WalkPositions(const Document &d, bool check) {
    // Starts at the first content position and follows ANNextPos until it fails or stops moving
    // forward. A walk that visits every content position and every text unit once cannot pass
    // `bound`, so a longer one counts as going on forever.
    std::vector<ANPos> out{d.content.front()};
    size_t units = 0;
    for (const Entry &e : ListEntries(d.handle))
        units += e.type == AN_TYPE_TEXT ? e.record.textLength : 1;
    const size_t bound = d.content.size() + units + 16;
    for (ANPos p = out.front(), next{};; p = next) {
        next = {};
        const uint32_t rc = CALL(ANNextPos(d.handle, &p, &next));
        // Checked walks accept only success or AN_ERR_NOTFOUND from each step.
        CHECK(!check || rc == 0 || rc == AN_ERR_NOTFOUND, "ANNextPos gave " + N(rc));
        const bool onward = Cmp(next, p) > 0 && out.size() <= bound;  // else: goes back, or on
        // A successful step must land strictly after its starting point under Cmp and within the
        // bound; the unchecked walk just stops where this fails.
        CHECK(!check || rc != 0 || onward, "ANNextPos went from " + Text(p) + " to " + Text(next));
        if (rc != 0 || !onward) break;
        out.push_back(next);
    }
    return out;
}

// Whether `list` holds a position at the plain anchor of `p`.
bool AtAnchor(const std::vector<ANPos> &list, const ANPos &p) {
    return std::any_of(list.begin(), list.end(), [&](const ANPos &q) { return SameAnchor(q, p); });
}

template <typename T>
void Put(uint8_t *desc, size_t at, T v) {
    // memcpy writes the value's bytes at any offset, such as 44, without alignment or aliasing
    // trouble.
    std::memcpy(desc + at, &v, sizeof v);
}

// Some words set ANSTYLEWORD_NUMBER with a number from 1 to 12 in the low bits and input bits
// through a fixed mask above. All others have that flag cleared.
uint32_t StyleWord(Input &in) {
    const uint32_t bits = in.u32();
    if (in.chance(100)) return ANSTYLEWORD_NUMBER | (bits & 0xBFFF0000u) | (1 + in.below(12));
    return bits & ~ANSTYLEWORD_NUMBER;
}

// A style of `size` with an id from 1 to `ids`, colours within `colours`, and with
// `reserved` something in its reserved field.
ANHiliteStyle NewStyle(Input &in, uint32_t size, uint32_t ids, uint32_t colours, bool reserved) {
    // The initializer follows the struct's field order: size, an id from 1 to `ids`, a value under
    // 8, two masked colours, two 16-bit attributes and the reserved word.
    const auto u16 = [&] { return static_cast<uint16_t>(in.u16()); };
    return {
        size,  1 + in.below(ids),      in.below(8), in.u32() & colours, in.u32() & colours, u16(),
        u16(), reserved ? in.u32() : 0};
}

// ---- The run of one input -----------------------------------------------------------

class Run {
 public:
    // One Run handles one input: Go builds both documents, runs up to 64 operations checking each
    // one, and then Finish tears everything down.
    explicit Run(Input &in) : in_(in) {}
    void Go();

 private:
    // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): a table of 16, read in order
    struct Op {  // an operation with its share of the op codes: those below `below`
        // Go runs the first operation whose `below` exceeds the op code, which lies from 0 to 39.
        // Example: code 16 runs Clear, since 15 ≤ 16 < 18, and codes 33 and 34 both run Step
        // through its two rows.
        uint32_t below;
        void (Run::*run)(Document &);
        // Go snapshots TableBytes before these and compares after.
        bool readOnly;  // must leave the document's table as it was
    };
    // Document A can have up to 24 items and B up to 8.
    Document &Pick() { return in_.chance(200) ? a_ : b_; }
    const char *Name(const Document &d) const { return &d == &a_ ? "A" : "B"; }
    void CheckRules(const std::string &when);
    void Bind(Document &d, bool callback);
    uint64_t NewBlock(Document &d);
    bool Unheld(const Document &d, bool stateless, uint32_t rc);
    void CheckAdded(Document &d, uint16_t type, const ANPos &at, const std::vector<Entry> &before,
                    const std::vector<uint16_t> &text, const ANAnnoRecord *heard);
    void Fill(Document &d);
    void Finish();
    // The operations, each on the document picked for it (Copy picks its own two).
    void Add(Document &d), Clear(Document &d), ClearUserData(Document &d), Track(Document &d),
        TextReads(Document &d), Event(Document &d), Find(Document &d), Map(Document &d),
        Styles(Document &d), Copy(Document &), Build(Document &d), Step(Document &d),
        Callback(Document &d), Lifecycle(Document &d), ArmFailure(Document &);

    Input &in_;
    Document a_, b_;
    // Null unless Go made one; Bind hands it to ANInit at random, and Styles adds to it.
    ANStyleTable *global_ = nullptr;
    bool faulty_ = false;  // a failure is armed for this operation
    // Set by ArmFailure so that the failure it chose hits the next operation, not ArmFailure
    // itself.
    bool armNext_ = false;
    // The failure ArmFailure chose, armed when the next operation begins.
    uint32_t pendingAllocation_ = 0, pendingCall_ = 0, pendingCode_ = 0;
    bool pendingSticky_ = false;
    // Block counts taken before the documents are built; Finish requires the same counts at the
    // end.
    int64_t heapAtStart_ = 0, globalAtStart_ = 0;
};

// Checks both documents after every operation, whichever was picked, because Copy can change
// either one.
void Run::CheckRules(const std::string &when) {
    for (Document *d : {&a_, &b_}) {
        const std::string broken = annotest::DocumentRulesBroken(d->handle);
        if (!broken.empty())
            Fail(std::string("table rules after ").append(when).append(": ").append(broken));
        // Every entry that owns a userData block holds one this document was given.
        for (const Entry &e : ListEntries(d->handle)) {
            if (!e.ownsUserData || e.record.userData == 0) continue;
            // Only the three types that Add hands blocks to may own one.
            CHECK(e.type == AN_TYPE_HILITE || e.type == AN_TYPE_RANGE || e.type == AN_TYPE_TEXT,
                  "a type-" + N(e.type) + " entry owns a userData block");
            // An entry owning a block given to the other document, or one this document has
            // already let go of, fails here.
            CHECK(d->blocks.count(e.record.userData) != 0,
                  "slot " + N(e.slot) + " owns userData " + N(e.record.userData) + ", not given");
        }
    }
}

// A fresh block is 8 to 31 bytes.
uint64_t Run::NewBlock(Document &d) {
    // Reuse a block already given to this document now and then: one block may be
    // shared by several annotations.
    if (!d.blocks.empty() && in_.chance(48))
        return *std::next(d.blocks.begin(), in_.below(d.blocks.size()));
    const uint64_t value = annotest::NewHeapBlock(8 + in_.below(24));
    // A zero value means no block and is not recorded.
    if (value != 0) d.blocks.insert(value);
    return value;
}

// Under an armed failure the result of ANInit goes unchecked, and noStylesMaybe records that the
// style table may not have been made.
void Run::Bind(Document &d, bool callback) {
    d.callback = callback;
    const uint32_t rc = CALL(ANInit(d.handle, in_.chance(200) ? global_ : nullptr,
                                    callback ? Notify : nullptr, &d.recorder));
    d.noStylesMaybe = faulty_;
    if (!faulty_) CHECK(rc == 0 && Bound(d), "ANInit gave " + N(rc));
}

// Whether an operation's answers go unchecked from here: with a failure armed, or when
// `d` has no annotation state, where `stateless` (what the call, giving `rc`, must then
// have done) is checked.
bool Run::Unheld(const Document &d, bool stateless, uint32_t rc) {
    // The result depends on the state. With a failure armed, checks stop. With state present, the
    // caller goes on checking. Without state, `stateless` must hold before checks stop. Example:
    // Add on an unbound document must give AN_ERR_NOSTATE or AN_ERR_BADARG.
    if (faulty_ || Bound(d)) return faulty_;
    CHECK(stateless, "result " + N(rc) + " without annotation state");
    return true;
}

void Run::Go() {
    // ANNO_FUZZ_TRACE=1 prints each operation as it ends: what a hang was doing.
    static const bool trace = std::getenv("ANNO_FUZZ_TRACE") != nullptr;
    // The table ends at 40, above every code from below(40), so the find_if below always finds a
    // row. Add has 15 of the 40 codes, and ArmFailure has 3.
    static constexpr Op kOps[] = {
        {15, &Run::Add, false},       {18, &Run::Clear, false},    {19, &Run::ClearUserData, false},
        {22, &Run::Track, true},      {24, &Run::TextReads, true}, {26, &Run::Event, true},
        {28, &Run::Find, true},       {29, &Run::Map, true},       {31, &Run::Styles, true},
        {32, &Run::Copy, false},      {33, &Run::Build, false},    {34, &Run::Step, true},
        {35, &Run::Step, true},       {36, &Run::Callback, false}, {37, &Run::Lifecycle, false},
        {40, &Run::ArmFailure, false}};
    trail.clear();
    SetContext("setting up");
    ClearFailures();
    heapAtStart_ = annotest::HeapBlocks();
    globalAtStart_ = annotest::GlobalBlocks();
    // Setup consumes the input in a fixed order: document A, document B, the optional global
    // table, the two bindings, then the op codes. Describe must follow each build.
    a_.handle = BuildDocument(in_, 24, &a_.ranges);
    b_.handle = BuildDocument(in_, 8, &b_.ranges);
    Describe(a_);
    Describe(b_);
    if (in_.chance(220)) {
        CHECK(CALL(ANInitGlobalHiliteStyles(&global_)) == 0, "making a global style table");
        // Between 0 and 11 global styles, each of the current or the old size, with ids from 1 to
        // 10.
        for (uint32_t i = in_.below(12), size = 0; i > 0; --i) {
            size = in_.chance(200) ? ANHILITESTYLE_SIZE : ANHILITESTYLE_SIZE_OLD;
            const ANHiliteStyle s = NewStyle(in_, size, 10, 0xFFFFFF, false);
            CHECK(CALL(ANAddGlobalHiliteStyle(global_, &s)) == 0, "adding a global style");
        }
    }
    Bind(a_, in_.chance(220));
    Bind(b_, in_.chance(160));
    // Only A gets the fixed fillers, so B starts empty.
    Fill(a_);
    // The hook runs once setup is done, before the first operation.
    if (settings.arm) settings.arm();

    // Stops at 64 operations or when the input runs out, whichever comes first.
    for (uint32_t ops = 0; !in_.done() && ops < 64; ++ops) {
        // An operation runs faulty when the one before it was ArmFailure, or always during a
        // sweep.
        faulty_ = armNext_ || settings.sweep;
        armNext_ = false;
        // Set only by ArmFailure, so only when faulty_.
#if ANNO_FUZZ_PLATFORM_CONTROLS
        if (pendingAllocation_ != 0) anwin::failAllocation(pendingAllocation_, pendingSticky_);
#endif
        // The pending counts are armed here, at the start of the operation they are meant for, and
        // then zeroed so they arm only once.
        if (pendingCall_ != 0) antk::failAnyCall(pendingCall_, pendingCode_, pendingSticky_);
        pendingAllocation_ = pendingCall_ = 0;
        const uint32_t code = in_.below(40);
        Document &d = Pick();
        trail.push_back("op " + N(code) + " on " + Name(d) +
                        (faulty_ ? " with a failure armed" : ""));
        SetContext(trail.back());
        // Both recorders are cleared because Copy checks that neither document was notified.
        for (Document *x : {&a_, &b_}) x->recorder.notes.clear();
        const Op &op = *std::find_if(std::begin(kOps), std::end(kOps),
                                     [&](const Op &o) { return code < o.below; });
        // The snapshot is taken only for read-only operations.
        const std::vector<uint8_t> bytes =
            op.readOnly ? TableBytes(d.handle) : std::vector<uint8_t>{};
        (this->*op.run)(d);
        CHECK(!op.readOnly || bytes == TableBytes(d.handle), "a read-only op changed the table");
        if (!settings.sweep) ClearFailures();  // a sweep's failure may hit any later operation
        // The table rules must hold even after an operation that met a failure.
        CheckRules(trail.back());
        if (trace) std::fprintf(stderr, "anno_fuzz: done %s\n", trail.back().c_str());
    }
    Finish();
}

// ---- Adding ----------------------------------------------------------------------------

void Run::Add(Document &d) {
    // The descriptor sizes of each type: the current layout first, then older, shorter ones.
    static constexpr uint32_t kSizes[8][3] = {{},       {72, 60, 48}, {72, 64, 32}, {48, 44, 40},
                                              {72, 64}, {48},         {32, 28},     {32, 28}};
    // The type is 1 to 7, so row 0 of kSizes is never read.
    const uint16_t type = static_cast<uint16_t>(1 + in_.below(7));
    alignas(8) uint8_t desc[136] = {};
    const uint32_t tag = PickTag(in_);
    const ANPos start = PickPos(in_, d);
    const ANPos end = PickPos(in_, d);
    uint64_t userData = in_.chance(128) ? in_.u32() : 0;
    std::vector<uint16_t> text(in_.chance(12) ? 56 + in_.below(16) : in_.below(6));  // buffers grow
    for (uint16_t &u : text) u = static_cast<uint16_t>('A' + in_.below(26));
    // A null text pointer is refused unless the text is empty.
    const uint16_t *textPointer = in_.chance(text.empty() ? 128 : 4) ? nullptr : text.data();
    // A text always uses its single size and a value one of two sizes. Placeholders and cut
    // markers take one of their two sizes, and highlights, points and ranges one of three.
    const uint32_t size =
        kSizes[type][type == AN_TYPE_TEXT          ? 0
                     : type >= AN_TYPE_PLACEHOLDER ? (in_.chance(128) ? 0 : 1)
                                                   : in_.below(type == AN_TYPE_VALUE ? 2 : 3)];
    // The layouts: the position at 8 (a short point: its item); types 1 to 4 an end at 24;
    // types 1, 2 and 4 an event mask at 40; userData at `udAt` in `udBytes` bytes (0: none).
    const bool shortPoint = type == AN_TYPE_POINT && size == 32;
    const bool extent = type <= AN_TYPE_VALUE && !shortPoint;
    // These defaults serve the types without an extent: userData sits at 24, in 4 bytes for a
    // 28-byte descriptor and 8 bytes otherwise.
    uint32_t udAt = 24, udBytes = size == 28 ? 4 : 8;
    // A short point carries only an item, an event mask and a value, and no userData.
    if (shortPoint) {  // item, event mask, value
        Put(desc, 8, start.itemId);
        Put(desc, 16, in_.u32() & 0x3F);
        Put<uint64_t>(desc, 24, in_.u32());
        udBytes = 0;
    } else {
        Put(desc, 8, start);
    }
    if (extent) Put(desc, 24, end);
    // A range keeps its userData at 40: 8 bytes at size 48, 4 at size 44, and none at size 40.
    if (type == AN_TYPE_RANGE) udAt = 40, udBytes = size == 48 ? 8 : size == 44 ? 4 : 0;
    if (extent && type != AN_TYPE_RANGE) {
        Put(desc, 40, in_.u32() & 0x3F);
        // Example: a 64-byte point has its mask at 40, a 4-byte userData at 44 and a value at 56.
        udAt = size == 72 ? 48 : 44, udBytes = size == 72 ? 8 : 4;
        if (type == AN_TYPE_HILITE) {  // the style word at 64, 56 or 44; no userData at 48
            const uint32_t style = StyleWord(in_);
            // In the 72-byte highlight, 56 holds a value and the style word follows at 64.
            if (size == 72) Put<uint64_t>(desc, 56, in_.u32());
            Put(desc, size == 72 ? 64 : size == 60 ? 56 : 44, style);
            // At size 48 the style word takes offset 44, where userData would have gone.
            if (size == 48) udBytes = 0;
        } else {
            Put<uint64_t>(desc, 56, in_.u32());
            if (size == 72) Put<uint64_t>(desc, 64, in_.u32());
        }
    }
    if (type == AN_TYPE_TEXT) Put(desc, 32, textPointer), Put(desc, 40, uint32_t(text.size()));
    // Every descriptor begins with its size at 0 and its tag at 4.
    Put(desc, 0, size);
    Put(desc, 4, tag);
    // Types 1, 3 and 5 hand a block over, or nothing; the others carry any value.
    const bool blockType = type == AN_TYPE_HILITE || type == AN_TYPE_RANGE || type == AN_TYPE_TEXT;
    // The block types get a block only when their layout has an 8-byte slot, so a block's value is
    // never cut to 32 bits; otherwise they carry no userData.
    if (blockType) userData = udBytes == 8 && in_.chance(100) ? NewBlock(d) : 0;
    if (udBytes == 8) Put(desc, udAt, userData);
    if (udBytes == 4) Put(desc, udAt, static_cast<uint32_t>(userData));
    trail.back() += ": add type " + N(type) + " size " + N(size) + " tag " + N(tag) + " " +
                    Text(start) + (extent ? " to " + Text(end) : "") +
                    (type == AN_TYPE_TEXT ? " text " + N(text.size()) : "");

    // Kept for CheckAdded and for the checks below that a failed add changed nothing.
    const std::vector<Entry> before = ListEntries(d.handle);
    const uint32_t rc = CALL(ANAddAnno(d.handle, type, desc));
    const std::vector<Note> &notes = d.recorder.notes;
    // A failed add must not announce an addition.
    if (rc != 0) {
        for (const Note &n : notes)
            CHECK(n.code != ANNOTIFY_ADDED, "notified though adding failed");
    } else if (d.callback) {
        // With a callback, a successful add is announced exactly once, with the type as its
        // detail.
        CHECK(notes.size() == 1 && notes[0].code == ANNOTIFY_ADDED && notes[0].detail == type,
              N(notes.size()) + " notifications for one add");
        const ANAnnoRecord &r = notes[0].record;  // points have no extent; sizes normalised
        // The record's size depends only on the type, whatever descriptor size was passed. Text
        // gets the text size; ranges, placeholders and cut markers get the short size. Highlights,
        // points and values get the point size.
        const uint32_t size = type == AN_TYPE_TEXT ? AN_RECORD_SIZE_TEXT
                              : type == AN_TYPE_RANGE || type >= AN_TYPE_PLACEHOLDER
                                  ? AN_RECORD_SIZE_SHORT
                                  : AN_RECORD_SIZE_POINT;
        // Start must not come after end, and only highlights and ranges may have an end apart from
        // their start.
        CHECK(r.tag == tag && Cmp(r.start, r.end) <= 0 && r.size == size &&
                  (type == AN_TYPE_HILITE || type == AN_TYPE_RANGE || Same(r.start, r.end)),
              "notified tag " + N(r.tag) + " size " + N(r.size) + " " + Text(r.start));
    } else {
        CHECK(notes.empty(), "notified without a callback");
    }
    if (rc == 0 && Bound(d))  // also when a failure was armed: an add that succeeds is whole
        CheckAdded(d, type, start, before, text, d.callback ? &notes[0].record : nullptr);
    CHECK(rc == 0 || type == AN_TYPE_RANGE || SameListing(before, ListEntries(d.handle)),
          "an add that failed with " + N(rc) + " changed the table");  // a range keeps pieces
    // Unbound, only AN_ERR_NOSTATE or AN_ERR_BADARG may come back.
    if (Unheld(d, rc == AN_ERR_NOSTATE || rc == AN_ERR_BADARG, rc)) return;
    const bool nullText = type == AN_TYPE_TEXT && textPointer == nullptr && !text.empty();
    // AN_ERR_BADARG is always allowed, but a non-empty text with a null pointer must never
    // succeed.
    CHECK(rc == AN_ERR_BADARG || (rc == 0 && !nullText), "adding gave " + N(rc));
    // Bound and without a failure, even a refused range must leave the table as it was; the
    // exemption for ranges above covers only unbound documents or armed failures.
    CHECK(rc == 0 || SameListing(before, ListEntries(d.handle)), "a refused add changed the table");
}

// What an add must have done: a point, a highlight or a cut marker is the one new entry,
// with the record the callback heard, and the others keep their order; text and
// placeholders go into the annotation text of their anchor where the position says, and
// the text of every other anchor stays as it was.
void Run::CheckAdded(Document &d, uint16_t type, const ANPos &at, const std::vector<Entry> &before,
                     const std::vector<uint16_t> &text, const ANAnnoRecord *heard) {
    const std::vector<Entry> after = ListEntries(d.handle);
    // Not at a kind of the caller's own.
    bool plain = at.kind == 0 || at.kind == ANPOS_ANNOTEXT;
    // Every existing start must also be of kind 0 or 5; otherwise the text layout is not
    // predicted.
    for (const Entry &e : before) plain &= e.record.start.kind == 0 || e.record.start.kind == 5;
    if ((type == AN_TYPE_TEXT || type == AN_TYPE_PLACEHOLDER) && plain) {
        std::u16string expected = AnchorText(before, at);
        // Inside annotation text the units go in at the text index; at a plain position they go at
        // the end. Example: anchor text "AB" plus "XY" gives "AXYB" at text index 1 and "ABXY" at
        // a plain position.
        const size_t k = at.kind == ANPOS_ANNOTEXT ? at.textIndex : expected.size();
        // A successful add must not have placed its units past the end of the anchor's text.
        CHECK(k <= expected.size(), "text went in at " + N(k) + " of " + N(expected.size()));
        expected.insert(
            k, type == AN_TYPE_PLACEHOLDER ? u"\xFFFF" : std::u16string(text.begin(), text.end()));
        CHECK(AnchorText(after, at) == expected, "text at " + Text(at));
        for (const Entry &e : before)
            CHECK(SameAnchor(e.record.start, at) ||
                      AnchorText(after, e.record.start) == AnchorText(before, e.record.start),
                  "text at " + Text(e.record.start));
        return;
    }
    // Ranges, texts at kinds that are not plain, and adds without a heard record get no
    // entry-by-entry check.
    if (type == AN_TYPE_RANGE || type == AN_TYPE_TEXT || type == AN_TYPE_PLACEHOLDER || !heard)
        return;
    CHECK(after.size() == before.size() + 1, "adding made " + N(after.size() - before.size()));
    size_t i = 0;
    while (i < before.size() && after[i].slot == before[i].slot) ++i;
    const Entry &added = after[i];
    const ANAnnoRecord &r = added.record;
    // The end is compared only for highlights whose heard start and end differ.
    CHECK(added.type == type && r.tag == heard->tag && Same(r.start, heard->start) &&
              r.eventMask == heard->eventMask && r.userData == heard->userData &&
              r.value == heard->value && (type != AN_TYPE_HILITE || r.style == heard->style) &&
              (type != AN_TYPE_HILITE || Same(heard->start, heard->end) || Same(r.end, heard->end)),
          "the new entry is not what the callback heard");
    for (size_t j = i; j < before.size(); ++j)
        CHECK(after[j + 1].slot == before[j].slot, "adding moved slot " + N(before[j].slot));
}

// ---- Clearing ----------------------------------------------------------------------------

void Run::Clear(Document &d) {
    static constexpr uint16_t kFlags[] = {0, ANCLEAR_MASK, ANCLEAR_EQUAL,
                                          ANCLEAR_MASK | ANCLEAR_EQUAL};
    // Most clears use one of the four flag sets; the rest use any 16-bit value.
    const uint16_t flags =
        in_.chance(230) ? kFlags[in_.below(4)] : static_cast<uint16_t>(in_.u16());
    const uint32_t value = PickTag(in_);
    trail.back() += ": clear flags " + N(flags) + " value " + N(value);
    // Flags 0 select every tag without ANTAG_PROTECTED, and EQUAL, even alongside MASK, selects
    // exactly `value`. MASK alone selects tags holding every bit of `value`, and any other flags
    // select nothing. Example: MASK with value 6 selects tag 7, since 7 & 6 = 6, but not tag 3,
    // since 3 & 6 = 2.
    auto selected = [&](uint32_t tag) {
        return flags == 0 ? (tag & ANTAG_PROTECTED) == 0
               : (flags & ANCLEAR_EQUAL) != 0
                   ? tag == value
                   : (flags & ANCLEAR_MASK) != 0 && (tag & value) == value;
    };
    const std::vector<Entry> before = ListEntries(d.handle);
    const std::vector<uint8_t> bytes = TableBytes(d.handle);
    const uint32_t rc = CALL(ANClearAnnos(d.handle, flags, value));
    const std::vector<Entry> after = ListEntries(d.handle);
    const std::vector<Note> &notes = d.recorder.notes;
    // Every notification, even under a failure, must be a removal of a selected tag.
    for (const Note &n : notes)
        CHECK(n.code == ANNOTIFY_REMOVED && selected(n.record.tag),
              "notification " + N(n.code) + " for tag " + N(n.record.tag));
    // Unbound, the clear must give AN_ERR_NOSTATE and notify nothing.
    if (Unheld(d, rc == AN_ERR_NOSTATE && notes.empty(), rc)) return;
    std::vector<Entry> kept;
    std::copy_if(before.begin(), before.end(), std::back_inserter(kept),
                 [&](const Entry &e) { return !selected(e.record.tag); });
    const size_t chosen = before.size() - kept.size();
    if (chosen == 0) {  // also when there was nothing: then the table goes
        CHECK(rc == 0 && notes.empty() &&
                  (before.empty() ? !HasTable(d.handle) : bytes == TableBytes(d.handle)),
              "a clear that selects nothing gave " + N(rc) + " or changed something");
        return;
    }
    for (const Entry &e : after) CHECK(!selected(e.record.tag), "slot " + N(e.slot) + " survived");
    // Under a callback the removals may stop early, so fewer announcements than selected entries
    // are allowed.
    CHECK(notes.size() <= chosen, N(notes.size()) + " removals announced for " + N(chosen));
    const uint32_t last = notes.empty() ? 0 : notes.back().returned;
    // With a callback the result must be what Notify answered last. Example: if the only removal
    // is answered 16838, the clear returns 16838. Without a callback the result must be 0 with no
    // notifications.
    CHECK(d.callback ? !notes.empty() && rc == last : rc == 0 && notes.empty(),
          "result " + N(rc) + ", " + N(notes.size()) + " removals, the last said " + N(last));
    // A table emptied by a clear must be freed, not kept empty.
    if (after.empty()) CHECK(!HasTable(d.handle), "an emptied table was kept");
    // The annotation text at every anchor loses exactly the units of the removed texts.
    for (const Entry &e : before)
        CHECK(!IsText(e) || AnchorText(after, e.record.start) == AnchorText(kept, e.record.start),
              "text at " + Text(e.record.start));
}

void Run::ClearUserData(Document &d) {
    trail.back() += ": clear userData";
    // Gathers the blocks held either by entries that own them or in the document's kept list.
    auto owned = [&] {
        std::set<uint64_t> blocks;
        for (const Entry &e : ListEntries(d.handle))
            if (e.ownsUserData && e.record.userData != 0) blocks.insert(e.record.userData);
        for (const uint64_t block : annotest::KeptBlocks(d.handle)) blocks.insert(block);
        return blocks;
    };
    const std::set<uint64_t> before = owned();
    const uint32_t rc = CALL(ANClearUserData(d.handle));
    const std::set<uint64_t> still = owned();
    // Blocks the document no longer holds are dropped from `blocks`, so Finish frees only those
    // still recorded.
    for (uint64_t block : before)
        if (still.count(block) == 0) d.blocks.erase(block);
    // Without a failure the call must succeed and leave no block held.
    CHECK(faulty_ || (rc == 0 && still.empty()), N(rc) + ", " + N(still.size()) + " blocks left");
}

// ---- Reading -------------------------------------------------------------------------------

void Run::Track(Document &d) {
    // The visited positions are the unchecked walk plus every entry's start and end plus 0 to 3
    // random picks. They are sorted with stable_sort so equal positions keep their order.
    std::vector<ANPos> positions = WalkPositions(d, false);
    for (const Entry &e : ListEntries(d.handle))
        positions.insert(positions.end(), {e.record.start, e.record.end});
    for (uint32_t extra = in_.below(4); extra > 0; --extra) positions.push_back(PickPos(in_, d));
    std::stable_sort(positions.begin(), positions.end(),
                     [](const ANPos &x, const ANPos &y) { return Cmp(x, y) < 0; });
    const size_t from = in_.below(positions.size());
    // Positions at or after the start are kept unless a fresh pick from 0 to 3 falls below `skip`.
    // Example: skip 2 keeps about half of them, and skip 0 keeps all.
    const uint32_t skip = in_.below(4);  // in quarters: how many positions to leave out
    const ANPos start = in_.chance(40) ? PickPos(in_, d) : positions[from];
    std::vector<ANPos> visit;
    for (const ANPos &p : positions)
        if (Cmp(p, start) >= 0 && (skip == 0 || in_.below(4) >= skip)) visit.push_back(p);
    const uint32_t markLeft = in_.chance(32) ? 1 : 0;
    trail.back() += ": tracking walk from " + Text(start) + " over " + N(visit.size());
    // Without a failure CheckTrackingWalk checks every answer; under a failure the same calls run
    // unchecked, so that only crashes and the rules Go checks afterwards can fail.
    if (!faulty_) return CheckTrackingWalk(d.handle, start, visit, markLeft);
    ANTrackInfo track{};
    CALL(ANStartAnnoTrack(d.handle, &start, &track));
    for (const ANPos &p : visit) CALL(ANTrackAnno(d.handle, &p, &track));
}

void Run::TextReads(Document &d) {
    std::vector<ANPos> positions;
    const std::vector<std::pair<ANPos, uint32_t>> anchors = TextAnchors(ListEntries(d.handle));
    const uint32_t count = 1 + in_.below(24);
    for (uint32_t i = 0; i < count; ++i) {
        // When no anchor has text, every position comes from PickPos.
        if (anchors.empty() || !in_.chance(200)) {
            positions.push_back(PickPos(in_, d));
            continue;
        }
        auto [p, units] = anchors[in_.below(anchors.size())];
        // Most picks stay inside the text, some use kind 0, and indices run up to one past the
        // end.
        p.kind = in_.chance(240) ? ANPOS_ANNOTEXT : 0;
        p.textIndex = in_.below(units + 2);
        // Flipping between ANPOS_NOSUBITEM and 0 gives positions next to the anchor but not on it.
        if (in_.chance(16)) p.subItemId = p.subItemId == ANPOS_NOSUBITEM ? 0 : ANPOS_NOSUBITEM;
        positions.push_back(p);
    }
    trail.back() += ": " + N(count) + " text reads";
    CheckTextReads(d.handle, positions, faulty_);
}

void Run::Event(Document &d) {
    // ANEVENT_MOVE appears three times so moves come up more often; two other fixed codes are
    // included, and some picks take a raw value.
    static constexpr uint32_t kEvents[] = {
        ANEVENT_CLICK1, ANEVENT_CLICK2, ANEVENT_CLICK3, ANEVENT_MOVE,  ANEVENT_MOVE,
        ANEVENT_MOVE,   0x03,           ANEVENT_ENTER,  ANEVENT_LEAVE, 0x40};
    const uint32_t event = in_.chance(250) ? kEvents[in_.below(10)] : in_.u32();
    const ANPos pos = PickPos(in_, d);
    uint16_t entry = AN_NONE;
    // Picks 0 to 3 use the tracking cursor when tracking is active at the position. Picks 4 and 5
    // use a live slot, 6 any number under 40, and 7 keeps AN_NONE.
    const uint32_t how = in_.below(8);
    const std::vector<Entry> list = ListEntries(d.handle);
    ANTrackInfo track{};  // for where a viewer's tracking stands at the position
    if (how < 4 && CALL(ANStartAnnoTrack(d.handle, &pos, &track)) == ANTRACK_ACTIVE)
        entry = track.cursor;
    if (how >= 4 && how < 6 && !list.empty()) entry = list[in_.below(list.size())].slot;
    if (how == 6) entry = static_cast<uint16_t>(in_.below(40));
    trail.back() += ": event " + N(event) + " from slot " + N(entry) + " at " + Text(pos);
    ANPos hoverPos{}, hoverAfter{};
    // The hover entry and position before the event, to compare against afterwards.
    const uint16_t hoverEntry = annotest::HoverEntry(d.handle, &hoverPos);
    const uint32_t rc = CALL(ANAnnoEvent(d.handle, event, entry, &pos));
    // Unbound, an event must succeed and notify nothing.
    if (Unheld(d, rc == 0 && d.recorder.notes.empty(), rc)) return;
    CheckEvent(list, event, entry, pos, hoverEntry, hoverPos, d.callback, d.recorder.notes, rc);
    const bool live = entry == AN_NONE || SlotIndex(list)[entry] >= 0;
    // A move from a live entry, or from AN_NONE while something was hovered, on a non-empty table
    // must set the hover to that entry and position. Any other event must leave the hover alone.
    const bool moved = !list.empty() && live && event == ANEVENT_MOVE &&
                       !(entry == AN_NONE && hoverEntry == AN_NONE);
    const uint16_t entryAfter = annotest::HoverEntry(d.handle, &hoverAfter);
    CHECK(moved ? entryAfter == entry && Same(hoverAfter, pos)
                : entryAfter == hoverEntry && Same(hoverAfter, hoverPos),
          "hover entry " + N(entryAfter) + " at " + Text(hoverAfter) + " after the event");
}

void Run::Find(Document &d) {
    static constexpr uint16_t kTests[] = {ANFIND_MASK, ANFIND_EQUAL, ANFIND_MASK | ANFIND_EQUAL, 0};
    ANFindRecord find;
    // Filling every byte, outputs included, lets the memcmp below notice any field the call wrote.
    std::memset(&find, 0x3C, sizeof find);
    find.size = in_.chance(245) ? ANFINDRECORD_SIZE : in_.below(129);
    // Any of the low three mode bits, one of four test choices, and sometimes extra bits from the
    // input through a fixed mask.
    find.mode = static_cast<uint16_t>(in_.below(8) | kTests[in_.below(4)] |
                                      (in_.chance(16) ? in_.u16() & 0xCF00 : 0));
    find.tag = PickTag(in_);
    find.key = PickPos(in_, d);
    find.foundEnd = PickPos(in_, d);
    const uint16_t flags = static_cast<uint16_t>(in_.chance(240) ? in_.below(2) : in_.u16());
    trail.back() += ": find mode " + N(find.mode) + " flags " + N(flags) + " tag " + N(find.tag) +
                    " key " + Text(find.key);
    const ANFindRecord before = find;
    const uint32_t rc = CALL(ANFindAnno(d.handle, flags, &find));
    const bool untouched = std::memcmp(&before, &find, sizeof find) == 0;
    const bool refused =
        rc == AN_ERR_NOSTATE || (before.size != ANFINDRECORD_SIZE && rc == AN_ERR_BADARG);
    // Under a failure the answer is still right, or the failure's code (99 and up).
    if (faulty_ ? rc >= 99 || !Bound(d) || settings.sweep : Unheld(d, untouched && refused, rc))
        return;
    ClearFailures();  // the reading must not meet the failure
    ANFindRecord expected{};
    bool startKnown = true;
    // ExpectedFind answers the same query by reading the table directly; `startKnown` false means
    // the found start is not compared.
    const uint32_t want = ExpectedFind(d.handle, flags, before, &expected, &startKnown);
    // The result must match, and a call that does not succeed must leave the record byte for byte
    // as it was.
    CHECK(rc == want && (rc == 0 || untouched), "result " + N(rc) + ", expected " + N(want));
    if (rc != 0) return;
    // The outputs must match the expected ones and the input fields must come back unchanged.
    CHECK(find.foundTag == expected.foundTag && find.foundUserData == expected.foundUserData &&
              Same(find.foundEnd, expected.foundEnd) &&
              (!startKnown || Same(find.foundStart, expected.foundStart)) &&
              find.size == before.size && find.mode == before.mode && find.tag == before.tag &&
              Same(find.key, before.key),
          "found tag " + N(find.foundTag) + " at " + Text(find.foundStart) + ", or inputs written");
}

void Run::Map(Document &d) {
    static constexpr uint32_t kFlags[] = {ANMAP_ORDINAL_TO_POS, ANMAP_POS_TO_ORDINAL, 3, 0};
    ANMapRecord map;
    // The fill value marks every byte, so a failing call that writes anything is noticed.
    std::memset(&map, 0x11, sizeof map);
    map.size = in_.chance(245) ? ANMAPRECORD_SIZE : in_.below(129);
    map.flags = in_.chance(245) ? kFlags[in_.below(4)] : in_.u32();
    uint32_t characters = 0;
    for (const antk::ItemView &item : d.items) characters += item.charCount;
    // Ordinals run up to two past the document's character count.
    map.ordinal = in_.below(characters + 3);
    // Kind and text index are raw values, which the call must never write.
    map.pos = PickPos(in_, d), map.pos.kind = in_.u32(), map.pos.textIndex = in_.u32();
    trail.back() += ": map " + N(map.flags) + " ordinal " + N(map.ordinal) + " " + Text(map.pos);
    const ANMapRecord before = map;
    const uint32_t rc = CALL(ANMapPosition(d.handle, &map));
    CHECK(map.size == before.size && map.flags == before.flags && map.pos.kind == before.pos.kind &&
              map.pos.textIndex == before.pos.textIndex &&
              (rc == 0 || std::memcmp(&before, &map, sizeof map) == 0),
          "mapping gave " + N(rc) + " and wrote what it must not");
    if (Unheld(d, rc == AN_ERR_NOSTATE || rc == AN_ERR_BADARG, rc)) return;
    // A wrong size, or neither of the two low flag bits, must be refused. Example: flags 0 is
    // refused, while flags 3 passes this rule.
    const bool bad = map.size != ANMAPRECORD_SIZE || (map.flags & 3) == 0;
    CHECK(bad ? rc == AN_ERR_BADARG : rc == 0 || rc == AN_ERR_NOTFOUND || rc == AN_ERR_NOSTATE,
          "mapping gave " + N(rc));
}

// ---- Styles, copying, building -------------------------------------------------------------

void Run::Styles(Document &d) {
    // Current size, old size, or any size from 0 to 128.
    const uint32_t size = in_.chance(200)   ? ANHILITESTYLE_SIZE
                          : in_.chance(200) ? ANHILITESTYLE_SIZE_OLD
                                            : in_.below(129);
    ANHiliteStyle style = NewStyle(in_, size, 12, 0xFFFFFFFF, true);
    const bool good = size == ANHILITESTYLE_SIZE || size == ANHILITESTYLE_SIZE_OLD;
    ANHiliteStyle stored = style;  // an old-size style reads back with attr2 0xFFFF
    if (size == ANHILITESTYLE_SIZE_OLD)
        stored.size = ANHILITESTYLE_SIZE, stored.attr2 = 0xFFFF, stored.reserved = 0;
    const uint32_t how = in_.below(2);  // the global table (if any), the document's
    trail.back() += ": styles " + N(how) + " id " + N(style.styleId) + " size " + N(size);
    const bool global = how == 0;
    const uint32_t rc =
        CALL(global ? ANAddGlobalHiliteStyle(global_, &style) : ANAddHiliteStyle(d.handle, &style));
    if (faulty_) return;
    if (!global && d.noStylesMaybe && rc == AN_ERR_BADARG) return;  // it may have no style table
    // A successful add proves the document has a style table.
    if (!global && rc == 0) d.noStylesMaybe = false;
    // The global table needs to exist and the size to be good. The document needs annotation state
    // first and then a good size.
    const uint32_t want = global      ? (global_ == nullptr || !good ? AN_ERR_BADARG : 0)
                          : !Bound(d) ? AN_ERR_NOSTATE
                          : !good     ? AN_ERR_BADARG
                                      : 0;
    CHECK(rc == want, "adding a style gave " + N(rc) + ", not " + N(want));
    if (rc != 0) return;
    ANHiliteStyle got{};
    const uint32_t found = CALL(global ? ANGetGlobalHiliteStyle(global_, style.styleId, &got)
                                       : ANGetHiliteStyle(d.handle, style.styleId, &got));
    // By these checks a found global style reads back as 0 and a document style as 1; either way
    // every byte must equal the stored form.
    CHECK(found == (global ? 0u : 1u) && std::memcmp(&got, &stored, sizeof got) == 0,
          "style " + N(style.styleId) + " reads back otherwise: " + N(found));
}

void Run::Copy(Document &) {
    // The source is sometimes the destination itself.
    Document *dest = in_.chance(128) ? &a_ : &b_;
    Document *src = in_.chance(200) ? (dest == &a_ ? &b_ : &a_) : dest;
    // The whole trail line is replaced because the document Go picked is not used.
    trail.back() = std::string("copy ") + Name(*src) + " to " + Name(*dest) +
                   (faulty_ ? " with a failure armed" : "");
    const std::vector<Entry> source = ListEntries(src->handle);
    const std::vector<Entry> target = ListEntries(dest->handle);
    // Copies back and forth double tables and texts: past a few thousand, only time is tested.
    size_t units = source.size() + target.size();
    for (const auto *list : {&source, &target})
        for (const Entry &e : *list) units += e.text.size();
    if (units > 2000) return;
    const uint32_t rc = CALL(ANCopyAnnos(dest->handle, src->handle));
    // Copying must never notify either document.
    CHECK(dest->recorder.notes.empty() && src->recorder.notes.empty(), "copying notified");
    if (src != dest)
        CHECK(SameListing(source, ListEntries(src->handle)), "copying changed the source");
    if (faulty_) return;
    // An unbound source gives AN_ERR_NOSTATE, as does a non-empty source into an unbound
    // destination; an empty source copies into an unbound destination with success.
    const uint32_t want = !Bound(*src) || (!source.empty() && !Bound(*dest)) ? AN_ERR_NOSTATE : 0;
    CHECK(rc == want, "copying gave " + N(rc) + ", not " + N(want));
    if (rc != 0) return;
    const std::vector<Entry> after = ListEntries(dest->handle);
    if (source.empty() || src == dest) {
        CHECK(SameListing(target, after), "copying nothing, or onto itself, changed the target");
        return;
    }
    // The destination's annotation text at every anchor, then the source's.
    std::map<std::pair<uint32_t, uint32_t>, std::u16string> texts[3];
    for (int k = 0; k < 3; ++k)
        for (const Entry &e : k == 0 ? source : k == 1 ? target : after)
            if (IsText(e))
                texts[k][{e.record.start.itemId, e.record.start.subItemId}] +=
                    e.type == AN_TYPE_TEXT ? e.text : u"\xFFFF";
    // At every anchor the result is the target's text followed by the source's. Example: "AB" in
    // the target and "C" in the source give "ABC".
    for (int k = 0; k < 2; ++k)
        for (const auto &[at, text] : texts[k])
            CHECK(texts[2][at] == texts[1][at] + texts[0][at],
                  "copied annotation text at " + N(at.first) + "." + N(at.second));
    if (!target.empty()) return;
    // Into an empty document: every point, highlight and cut marker once more (texts and
    // ranges may join).
    CHECK(after.size() <= source.size(), "made " + N(after.size()) + " of " + N(source.size()));
    // Marks copies already matched, so two equal source entries need two copies. Copies must not
    // own userData.
    std::vector<bool> used(after.size());
    for (const Entry &y : source) {
        if (IsText(y) || y.type == AN_TYPE_RANGE) continue;
        size_t i = 0;
        for (; i < after.size(); ++i) {
            const ANAnnoRecord &x = after[i].record;
            if (!used[i] && after[i].type == y.type && x.tag == y.record.tag &&
                Same(x.start, y.record.start) && Same(x.end, y.record.end) &&
                x.userData == y.record.userData && x.value == y.record.value &&
                after[i].text == y.text && !after[i].ownsUserData)
                break;
        }
        CHECK(i < after.size(), "no copy of the entry at " + Text(y.record.start));
        used[i] = true;
    }
}

void Run::Build(Document &d) {
    trail.back() += ": build";
    const uint32_t rc = CALL(ANBuildAnnos(d.handle));
    // Building may announce only added highlights whose tags have the top bit set.
    for (const Note &n : d.recorder.notes)
        CHECK(n.code == ANNOTIFY_ADDED && n.detail == AN_TYPE_HILITE &&
                  (n.record.tag & 0x80000000u) != 0,
              "a built annotation's notification, tag " + N(n.record.tag));
    if (Unheld(d, rc == AN_ERR_NOSTATE, rc)) return;
    const uint32_t cursor = annotest::BuildCursor(d.handle);
    // Building must succeed and move the build cursor to the number of ranges the document was
    // built with.
    CHECK(rc == 0 && cursor == d.ranges, "building gave " + N(rc) + ", buildCursor " + N(cursor));
}

void Run::Step(Document &d) {
    trail.back() += ": stepping";
    if (!faulty_ && Bound(d)) {
        // The merged walk meets every content position in order, text only where there is some.
        const std::vector<ANPos> walk = WalkPositions(d, true);
        std::vector<ANPos> textAnchors, visited;  // visited: content and text anchors met
        for (const auto &a : TextAnchors(ListEntries(d.handle))) textAnchors.push_back(a.first);
        auto isContent = [&](const ANPos &p) { return AtAnchor(d.content, p); };
        for (const ANPos &p : walk) {
            const bool inText = p.kind == ANPOS_ANNOTEXT;
            // Every walk position lies at a text anchor or, outside annotation text, at content.
            CHECK(AtAnchor(textAnchors, p) || (!inText && isContent(p)), "the walk met " + Text(p));
            if (!inText) visited.push_back(p);
        }
        // Up to the first text anchor that is not content (a text item itself, or a place the
        // chunker does not have; from there stepping goes as the chunker answers).
        const auto s = std::find_if_not(walk.begin(), walk.end(), isContent);
        // With no stray anchor, a position of all ones stands in; it is compared against as if it
        // came after all content.
        const ANPos stray = s == walk.end() ? ANPos{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0} : *s;
        // Up to there, each anchor's text is met unit by unit from its first to its last (an
        // anchor whose texts are empty once, at index 0).
        const auto anchors = TextAnchors(ListEntries(d.handle));
        // Up to the stray anchor, text indices run 0, 1, 2 and so on along each anchor. The last
        // index must be the anchor's unit count minus one, and an anchor with empty text shows one
        // position at index 0. Example: 3 units give indices 0, 1 and 2.
        for (auto w = walk.begin(); w != s; ++w) {
            if (w->kind != ANPOS_ANNOTEXT) continue;
            const bool goesOn =
                w != walk.begin() && w[-1].kind == ANPOS_ANNOTEXT && SameAnchor(w[-1], *w);
            CHECK(w->textIndex == (goesOn ? w[-1].textIndex + 1 : 0),
                  "the walk went to " + Text(*w));
            if (w + 1 != s && w[1].kind == ANPOS_ANNOTEXT && SameAnchor(w[1], *w)) continue;
            const auto a = std::find_if(anchors.begin(), anchors.end(),
                                        [&](const auto &x) { return SameAnchor(x.first, *w); });
            CHECK(a != anchors.end() && w->textIndex + 1 == std::max(a->second, 1u),
                  "the walk left " + Text(*w));
        }
        // Every content position after the walk's first and not after the stray anchor must have
        // been visited.
        for (const ANPos &c : d.content) {
            CHECK(Cmp(c, walk.front()) <= 0 || Cmp(stray, c) < 0 || AtAnchor(visited, c),
                  "the walk missed " + Text(c));
        }
        // Asked again backwards, out of the walk's order, each step gives the same answer.
        for (auto w = s - (s == walk.begin() ? 0 : 1); w != walk.begin(); --w) {
            ANPos next{};
            CHECK(CALL(ANNextPos(d.handle, &w[-1], &next)) == AN_OK && Same(next, *w),
                  "stepping again from " + Text(w[-1]));
        }
    }
    // Single steps from anywhere, by each stepping call, some without a document.
    for (uint32_t k = 1 + in_.below(6); k > 0; --k) {
        const ANPos p = PickPos(in_, d);
        ANPos next;
        // Filled so that an AN_ERR_NOTFOUND step can be shown to have left `next` alone.
        std::memset(&next, 0x66, sizeof next);
        const ANPos untouched = next;
        const uint32_t how = in_.below(4);
        const bool text = p.kind == ANPOS_ANNOTEXT;
        // Choices 0 and 2 use ANNextPos and ANNextAnnoTextPos, while 1 and 3 use ANNextChunkerPos.
        // Choice 3 always passes no document, and choice 1 sometimes does so from inside
        // annotation text.
        const DAHandle doc = how == 3 || (how == 1 && text && in_.chance(128)) ? nullptr : d.handle;
        const uint32_t rc = CALL(how == 0   ? ANNextPos(doc, &p, &next)
                                 : how == 2 ? ANNextAnnoTextPos(doc, &p, &next)
                                            : ANNextChunkerPos(doc, &p, &next));
        const std::string said =
            "step " + N(how) + " gave " + N(rc) + " from " + Text(p) + " to " + Text(next);
        // With no document, a step from outside annotation text must be refused.
        CHECK(how != 3 || text || rc == AN_ERR_BADARG, said);
        if (how == 3 || faulty_) continue;
        // ANNextPos either moves forward or gives AN_ERR_NOTFOUND and leaves `next` untouched. The
        // chunker step from annotation text returns the plain anchor, even without a document.
        // Otherwise an unbound document gives AN_ERR_NOSTATE, and a failed step AN_ERR_NOTFOUND. A
        // chunker step lands forward at a plain position, a text step inside annotation text.
        CHECK(how == 0
                  ? (rc == 0 ? Cmp(next, p) > 0 : rc == AN_ERR_NOTFOUND && Same(next, untouched))
              : how == 1 && text ? rc == 0 && Same(next, (ANPos{p.itemId, p.subItemId, 0, 0}))
              : !Bound(d)        ? rc == AN_ERR_NOSTATE
              : rc != 0          ? rc == AN_ERR_NOTFOUND
              : how == 1         ? Cmp(next, p) > 0 && next.kind == 0 && next.textIndex == 0
                                 : next.kind == ANPOS_ANNOTEXT,
              said);
    }
}

void Run::Callback(Document &d) {
    const bool on = in_.chance(180);
    trail.back() += on ? ": callback on" : ": callback off";
    const uint32_t rc = CALL(ANSetCallback(d.handle, on ? Notify : nullptr, &d.recorder));
    // Only a successful call changes whether notifications are expected.
    if (rc == 0) d.callback = on;
    if (faulty_) return;
    CHECK(rc == (Bound(d) ? 0u : AN_ERR_NOSTATE), "ANSetCallback gave " + N(rc));
}

void Run::Lifecycle(Document &d) {
    const uint32_t how = in_.below(4);
    trail.back() += ": lifecycle " + N(how);
    // Choice 0 binds a document that is not bound; otherwise the document is de-initialised.
    if (how == 0 && !Bound(d)) return Bind(d, in_.chance(200));
    const uint32_t rc = CALL(ANDeInit(d.handle));
    if (!faulty_) CHECK(rc == 0 && !Bound(d), "ANDeInit gave " + N(rc));
    // Choices 1 and 2 rebind at once, while 3 leaves the document unbound. A de-init that failed
    // under a failure leaves it bound, so it is not rebound.
    if (how != 3 && !Bound(d)) Bind(d, in_.chance(200));
}

void Run::ArmFailure(Document &) {
    armNext_ = true;
    // The failure hits the n-th allocation or call, n from 1 to 48; a sticky one keeps failing
    // from there on.
    const uint32_t n = 1 + in_.below(48);
    pendingSticky_ = in_.chance(64);
    const bool allocation = in_.chance(128);
    if (!allocation)
        pendingCode_ =
            in_.chance(128) ? 99 : 100 + in_.below(30);  // none of the library's own codes
    (allocation ? pendingAllocation_ : pendingCall_) = n;
    trail.back() += (allocation ? ": arm allocation failure "
                                : ": arm failure code " + N(pendingCode_) + " at call ") +
                    N(n) + (pendingSticky_ ? " and on" : "");
}

// Uses a fixed seed, so every input starts with the same fillers; two slices of each seed value
// pick the start and end among the content positions.
void Run::Fill(Document &d) {
    // `fillers` entries of every type but ranges (their count varies), by a fixed sequence.
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < settings.fillers && Bound(d); ++i) {
        seed = seed * 1103515245u + 12345u;
        const ANPos at = d.content[(seed >> 8) % d.content.size()];
        const ANPos to = d.content[(seed >> 16) % d.content.size()];
        const bool ordered = Cmp(at, to) <= 0;
        ANAnnoRecord r{};
        r.size = AN_RECORD_SIZE_POINT, r.tag = 0x100 + i % 8, r.start = ordered ? at : to;
        r.end = ordered ? to : at, r.value = i, r.style = 0x40000000u | (1 + i % 10);
        // Types cycle from 1 to 7, but the third of every seven becomes a highlight instead of
        // type 3.
        const uint16_t type = i % 7 == 2 ? AN_TYPE_HILITE : static_cast<uint16_t>(1 + i % 7);
        const uint16_t unit = static_cast<uint16_t>('a' + i % 26);
        ANTextDesc t{48, r.tag, at, 0, &unit, 1, 0};
        ANPointDesc p{32, r.tag, r.start, 0};
        // A text gets a one-unit text descriptor, placeholders and cut markers a point descriptor,
        // and the rest the full record.
        const void *desc = type == AN_TYPE_TEXT ? static_cast<const void *>(&t) : &r;
        if (type == AN_TYPE_PLACEHOLDER || type == AN_TYPE_CUTMARK) desc = &p;
        const uint32_t rc = CALL(ANAddAnno(d.handle, type, desc));
        // Only text fillers may fail.
        CHECK(type == AN_TYPE_TEXT || rc == 0, "adding a filler gave " + N(rc));
    }
}

// Finishing is always checked: faulty_ is cleared so ClearUserData's checks hold. Then the bound
// documents are released and de-initialised, and the remaining blocks freed. The documents and the
// global table are destroyed, and the block counts must match those at the start.
void Run::Finish() {
    if (settings.disarm) settings.disarm();
    SetContext("finishing the input");
    trail.push_back("finish");
    ClearFailures();
    for (Document *d : {&a_, &b_}) {
        if (Bound(*d)) {
            faulty_ = false;
            // Releases userData first, so the blocks the document held are no longer recorded
            // before the remaining ones are freed below.
            ClearUserData(*d);
            CHECK(CALL(ANDeInit(d->handle)) == 0, "ANDeInit");
        }
        for (uint64_t block : d->blocks) annotest::FreeHeapBlock(block);
        d->blocks.clear();
    }
    CHECK(antk::openSecondaryDocuments() == 0 && antk::openContents() == 0, "content left open");
    antk::destroyDocument(a_.handle);
    antk::destroyDocument(b_.handle);
    if (global_ != nullptr)
        CHECK(CALL(ANDeInitGlobalHiliteStyles(global_)) == 0, "freeing the global styles");
    CHECK(annotest::HeapBlocks() == heapAtStart_ && annotest::GlobalBlocks() == globalAtStart_,
          "heap or global blocks leaked");
#if ANNO_FUZZ_PLATFORM_CONTROLS
    CHECK(anwin::globalLocks() == 0, "global blocks left locked");
#endif
}

}  // namespace

}  // namespace annofuzz

void annofuzz::RunInput(const uint8_t *data, size_t size) {
    // A fresh Run per input, so no document, block or failure carries over between inputs.
    Input in(data, size);
    Run(in).Go();
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
#if ANNO_FUZZ_PLATFORM_CONTROLS
    anwin::guardGlobalBlocks(true);  // a read past a global block's end stops the run
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    annofuzz::RunInput(data, size);
    // Always 0; a broken rule never returns here, since Fail aborts the process.
    return 0;
}
