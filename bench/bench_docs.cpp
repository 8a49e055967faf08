/*
 * Builds the benchmarks' toolkit documents, the annotation sets laid over them, and the figures of
 * a document's annotation table. The Document constructor lays out paragraphs through a toolkit
 * builder and records each content position in walk order, along with each item's ordinal, so that
 * Key can turn any position into a peer key. Plan spreads typed annotations evenly over content
 * ordinals. Place and PlaceOf turn those ordinals into positions, and AddPlaced hands each one to
 * ANAddAnno in the descriptor its type needs. AnnotatedDocument keeps one annotated document per
 * size pair for the life of the process, and smoke mode, read from the environment, shrinks every
 * size.
 */
#include "bench_docs.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "anno/toolkit.h"
#include "store/index.h"
#include "store/instance.h"
#include "store/table.h"

namespace annobench {

namespace {

constexpr uint32_t kCharsPerParagraph = 99;
// Each paragraph's item takes one position, and each of its characters takes one more.
constexpr uint32_t kPositionsPerParagraph = kCharsPerParagraph + 1;
constexpr uint32_t kParagraphsPerCut = 50;
// Key gives every content position this many consecutive keys, so no two positions share a key:
// text indices 0 to 14, then the content key 15.
constexpr uint32_t kKeysPerPosition = 16;  // annotation text units, then the content
constexpr uint32_t kRangeLength = 8;       // positions of a highlight or range
constexpr uint32_t kItemsPerChunk = 100;   // about 5,000 positions per chunk
// Plan adds this to each annotation's first ordinal: with a spacing of 100, annotation 3 starts at
// ordinal 301, so ordinal 0, the first paragraph item, never starts one.
constexpr uint32_t kAllocateStart = 1;     // first planned ordinal of each slot

// Every text annotation carries this text; AddPlaced passes its length without the terminating
// zero, four units.
const char16_t kNote[] = u"note";

}  // namespace

// Read afresh on each call; any value except exactly "0" turns smoke mode on.
bool Smoke() {
    const char *smoke = std::getenv("ANNO_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) != "0";
}

void PairedMinTime(benchmark::internal::Benchmark *bench) {
    constexpr double kSeconds = 3.0;
    if (!Smoke()) bench->MinTime(kSeconds);
}

uint32_t DocPositions() { return Smoke() ? 20'000 : 1'000'000; }

std::vector<int64_t> AnnotationCounts() {
    if (Smoke()) return {0, 100, 1000};
    return {0, 1000, 10000, 60000};
}

std::vector<int64_t> AddCounts() {
    if (Smoke()) return {100, 400};
    return {1000, 4000, 16000, 64000};
}

// Whole paragraphs are appended until at least `positions` positions exist, so the content can run
// past the request: for 20,000, paragraph 200 brings the count to 20,003, and the cut after it
// makes 20,004.
Document::Document(uint32_t positions) {
    antk::DocumentBuilder builder(kItemsPerChunk);
    std::u16string chars;
    for (uint32_t i = 0; i < kCharsPerParagraph; ++i) {
        chars.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
    uint32_t made = 0;
    uint32_t paragraphs = 0;
    // Items are collected first so that content_ can be reserved at its final size before any
    // position is written.
    std::vector<std::pair<uint32_t, bool>> order;  // item id, text item
    while (made < positions) {
        order.emplace_back(builder.item(antk::kItemParagraph), false);
        order.emplace_back(builder.textItem(std::u16string_view(chars)), true);
        made += kPositionsPerParagraph;
        if (++paragraphs % kParagraphsPerCut == 0) {
            order.emplace_back(builder.cutItem(), false);
            ++made;
        }
    }
    content_.reserve(made);
    for (const auto &[id, text] : order) {
        // content_.size() at this point is the walk ordinal that the item's first position will
        // take.
        ItemPlace place{static_cast<uint32_t>(content_.size()), 0, text};
        if (text) {
            // A text item gives one position per character; Key later offsets a character's
            // ordinal by its id minus firstChar.
            const std::vector<uint32_t> ids = builder.charIds(id);
            place.firstChar = ids.front();
            for (uint32_t c : ids) content_.push_back(ANPos{id, c, 0, 0});
        } else {
            // Paragraph and cut items each take a single position with no sub-item.
            content_.push_back(ANPos{id, ANPOS_NOSUBITEM, 0, 0});
        }
        items_.emplace(id, place);
    }
    doc_ = builder.build();
    // Annotation state is created only after build(), on the finished document; the destructor
    // frees it before destroying the document, the reverse of this order.
    ANInit(doc_, nullptr, nullptr, nullptr);
}

Document::~Document() {
    ANDeInit(doc_);
    antk::destroyDocument(doc_);
}

void Document::Reset() {
    ANDeInit(doc_);
    ANInit(doc_, nullptr, nullptr, nullptr);
}

// Worked example: the third character of a text item whose ordinal is 1 has ordinal 3 and base 48,
// so its content key is 63 and its annotation text unit 2 is key 50. Text indices of 14 and above
// all fall on key base + 14. Positions of items this document never made map to UINT64_MAX.
uint64_t Document::Key(const ANPos &pos) const {
    const auto it = items_.find(pos.itemId);
    if (it == items_.end()) return UINT64_MAX;
    const ItemPlace &place = it->second;
    uint64_t ordinal = place.ordinal;
    // A text item's own position, which has no sub-item, keeps the item's ordinal.
    if (place.text && pos.subItemId != ANPOS_NOSUBITEM) ordinal += pos.subItemId - place.firstChar;
    const uint64_t base = ordinal * kKeysPerPosition;
    if (pos.kind == ANPOS_ANNOTEXT) {
        return base + (pos.textIndex < kKeysPerPosition - 1 ? pos.textIndex : kKeysPerPosition - 2);
    }
    return base + kKeysPerPosition - 1;
}

// Annotation i starts at i * spacing + 1, and highlights and ranges run `length` ordinals further:
// half the spacing, capped at 8. For 1,000 annotations over 100,000 positions the spacing is 100,
// so annotation 2, a range, covers 201 to 209.
std::vector<Planned> Plan(uint32_t count, uint32_t positions) {
    std::vector<Planned> plan;
    // An empty plan returns before the division by count.
    if (count == 0) return plan;
    plan.reserve(count);
    const uint32_t spacing = positions / count;
    const uint32_t length = spacing / 2 < kRangeLength ? spacing / 2 : kRangeLength;
    // Types other than text, in turn.
    static const uint16_t kOthers[] = {AN_TYPE_HILITE, AN_TYPE_POINT,  AN_TYPE_RANGE,
                                       AN_TYPE_VALUE,  AN_TYPE_HILITE, AN_TYPE_CUTMARK,
                                       AN_TYPE_RANGE,  AN_TYPE_POINT,  AN_TYPE_HILITE};
    // This counter only advances for annotations drawn from kOthers, so a text or placeholder pick
    // does not skip a rotation step.
    uint32_t other = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t first = i * spacing + kAllocateStart;
        uint16_t type = 0;
        // The two tests never meet, because i % 50 == 8 implies i % 10 == 8: placeholders fall at
        // 8, 58, 108 and text at 5, 15, 25.
        if (i % 10 == 5) {
            type = AN_TYPE_TEXT;
        } else if (i % 50 == 8) {
            type = AN_TYPE_PLACEHOLDER;
        } else {
            type = kOthers[other++ % (sizeof(kOthers) / sizeof(kOthers[0]))];
        }
        // Every other type, and any type when the spacing is under 2, covers a single ordinal,
        // with last equal to first.
        const bool extent = type == AN_TYPE_HILITE || type == AN_TYPE_RANGE;
        plan.push_back(Planned{type, first, extent && length > 0 ? first + length : first});
    }
    return plan;
}

std::vector<Placed> Place(const Document &doc, const std::vector<Planned> &plan) {
    std::vector<Placed> placed;
    placed.reserve(plan.size());
    for (const Planned &anno : plan) placed.push_back(PlaceOf(doc, anno));
    return placed;
}

uint32_t AddPlaced(DAHandle doc, const Placed &anno, uint32_t tag) {
    const ANPos &start = anno.start;
    const ANPos &end = anno.end;
    // Each type gets its own descriptor, with its size set first. Highlight, point and value share
    // one record that also carries the tag as its value; text and the remaining types pass only
    // the start position.
    switch (anno.type) {
        case AN_TYPE_HILITE:
        case AN_TYPE_POINT:
        case AN_TYPE_VALUE: {
            ANAnnoRecord d{};
            d.size = AN_RECORD_SIZE_POINT;
            d.tag = tag;
            d.start = start;
            d.end = end;
            d.value = tag;
            d.style = 0x00FF00u;  // a direct colour word
            return ANAddAnno(doc, anno.type, &d);
        }
        case AN_TYPE_RANGE: {
            ANRangeDesc d{};
            d.size = sizeof(d);
            d.tag = tag;
            d.start = start;
            d.end = end;
            return ANAddAnno(doc, anno.type, &d);
        }
        case AN_TYPE_TEXT: {
            ANTextDesc d{};
            d.size = sizeof(d);
            d.tag = tag;
            d.pos = start;
            d.text = reinterpret_cast<const uint16_t *>(kNote);
            d.textLength = sizeof(kNote) / sizeof(kNote[0]) - 1;
            return ANAddAnno(doc, anno.type, &d);
        }
        default: {
            ANPointDesc d{};
            d.size = sizeof(d);
            d.tag = tag;
            d.pos = start;
            return ANAddAnno(doc, anno.type, &d);
        }
    }
}

// Tags count up from 1 in plan order, so entry i of the plan carries tag i + 1, which
// BM_ClearOneTag relies on.
void AddAll(const Document &doc, const std::vector<Planned> &plan) {
    uint32_t tag = 1;
    for (const Planned &anno : plan) AddPlanned(doc, anno, tag++);
}

void AddAll(DAHandle doc, const std::vector<Placed> &placed) {
    uint32_t tag = 1;
    for (const Placed &anno : placed) AddPlaced(doc, anno, tag++);
}

// Documents are keyed by both arguments and kept in a static map for the whole process, so every
// benchmark asking for the same pair reads the same table. The plan is spread over the content's
// real size, which can exceed `positions`.
Document &AnnotatedDocument(uint32_t positions, uint32_t count) {
    static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Document>> made;
    auto &slot = made[{positions, count}];
    if (!slot) {
        slot = std::make_unique<Document>(positions);
        AddAll(*slot, Plan(count, static_cast<uint32_t>(slot->content().size())));
    }
    return *slot;
}

uint64_t ProcessCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds are widened to 64 bits before they are scaled to nanoseconds.
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// Returns all zeroes when the document has no annotation state or no table yet. The table figure
// comes from the slot capacity, not the entry count. The loop follows the entries' next links from
// first until AN_NONE, adding each text entry's buffer capacity in 16-bit units.
TableMemory MeasureTable(DAHandle doc) {
    TableMemory memory;
    const auto *instance = static_cast<const ANInstance *>(antk::annoSlot(doc));
    if (instance == nullptr || instance->entries == nullptr) return memory;
    const ANEntryTable *table = instance->entries;
    memory.table = ANTableBytes(table->room);
    memory.index = ANIndexBytes(instance);
    memory.entries = table->count;
    for (uint16_t i = table->first; i != AN_NONE; i = ANSlot(table, i).next) {
        const ANEntry &entry = ANSlot(table, i);
        if (entry.type == AN_TYPE_TEXT)
            memory.texts += sizeof(uint16_t) * entry.record.textCapacity;
    }
    return memory;
}

// With no entries, the per-annotation index figure is 0 rather than the result of a division by
// zero.
void ReportTable(benchmark::State &state, DAHandle doc) {
    const TableMemory memory = MeasureTable(doc);
    state.counters["entries"] = memory.entries;
    state.counters["table_bytes"] = static_cast<double>(memory.Total());
    state.counters["index_B_per_anno"] =
        memory.entries == 0 ? 0.0 : static_cast<double>(memory.index) / memory.entries;
}

}  // namespace annobench
