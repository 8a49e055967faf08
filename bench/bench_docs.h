// What the benchmarks share: the sizes they run at, toolkit documents of a given
// number of positions, the annotation set laid over them, and the memory a
// document's annotation table holds.
#ifndef ANNO_BENCH_DOCS_H
#define ANNO_BENCH_DOCS_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "anno/anno.h"

namespace annobench {

// Smoke mode (ANNO_BENCH_SMOKE set and not "0"): small documents and tables, so
// that a CI run only checks that every benchmark still builds and runs.
bool Smoke();

// Positions of the drawing documents: one million, or 20,000 in smoke mode.
uint32_t DocPositions();

// Annotation counts of the drawing walk, and entry counts of adding.
std::vector<int64_t> AnnotationCounts();
std::vector<int64_t> AddCounts();

// One content item of a document, for turning positions into peer keys.
struct ItemPlace {
    uint32_t ordinal;    // walk ordinal of the item's first position
    uint32_t firstChar;  // text items: first character id
    bool text;
};

// A toolkit document with annotation state: paragraphs of one plain item and a
// text item of 99 characters (100 positions each), and a cut item after every
// 50th paragraph.
class Document {
 public:
    explicit Document(uint32_t positions);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    DAHandle doc() const { return doc_; }
    // Every content position, in walk order.
    const std::vector<ANPos> &content() const { return content_; }
    // Frees the annotation state and makes a new, empty one.
    void Reset();
    // The peer's key of a position: 16 per content position, text units first.
    uint64_t Key(const ANPos &pos) const;

 private:
    DAHandle doc_ = nullptr;
    std::vector<ANPos> content_;
    std::unordered_map<uint32_t, ItemPlace> items_;
};

// One annotation of the benchmark set, over content ordinals [first, last].
struct Planned {
    uint16_t type;
    uint32_t first;
    uint32_t last;
};

// `count` annotations spread evenly over `positions` content positions: every type,
// a tenth of them type-5 text (and one in fifty a placeholder), ranges and
// highlights a few positions long.
std::vector<Planned> Plan(uint32_t count, uint32_t positions);

// One planned annotation with its positions looked up, so that a benchmark adding
// many of them times the library, not the lookups (the peers get their keys so too).
struct Placed {
    uint16_t type;
    ANPos start;
    ANPos end;
};

// The positions of one planned annotation, and of every annotation of `plan`, in `doc`.
inline Placed PlaceOf(const Document &doc, const Planned &anno) {
    return Placed{anno.type, doc.content()[anno.first], doc.content()[anno.last]};
}
std::vector<Placed> Place(const Document &doc, const std::vector<Planned> &plan);

// Adds one annotation through ANAddAnno; returns its result.
uint32_t AddPlaced(DAHandle doc, const Placed &anno, uint32_t tag);
inline uint32_t AddPlanned(const Document &doc, const Planned &anno, uint32_t tag) {
    return AddPlaced(doc.doc(), PlaceOf(doc, anno), tag);
}

// Adds every annotation of the plan, or of the placed set, in its order, tagged 1, 2, …
void AddAll(const Document &doc, const std::vector<Planned> &plan);
void AddAll(DAHandle doc, const std::vector<Placed> &placed);

// A document of `positions` positions carrying the set of `count` annotations,
// made once per process and kept.
Document &AnnotatedDocument(uint32_t positions, uint32_t count);

// What a document's annotation table holds, in bytes.
struct TableMemory {
    size_t table = 0;  // header and slots: capacity * sizeof(ANEntry) + header
    size_t texts = 0;  // text buffers of type-5 entries
    size_t index = 0;  // the lookup index kept beside the table
    uint32_t entries = 0;
    size_t Total() const { return table + texts + index; }
};
TableMemory MeasureTable(DAHandle doc);

// Adds the table's bytes as counters: table_bytes (all), index_bytes_per_anno.
void ReportTable(benchmark::State &state, DAHandle doc);

// The least time a paired benchmark runs for outside smoke mode: its ratios sum the
// sides over every iteration, so more iterations take in more of the host's phases.
// Smoke mode keeps the library's default.
void PairedMinTime(benchmark::internal::Benchmark *bench);

// CPU time of the process so far, in nanoseconds (what the benchmarks report as CPU).
uint64_t ProcessCpuNs();

// The sides of a paired benchmark, timed apart. Every iteration runs each side once,
// in an order that rotates from one iteration to the next. A shared host has slow
// phases that last seconds: two benchmarks a minute apart can fall one inside such a
// phase and one outside, where the sides of a pair, taken in turn every few
// milliseconds, share it.
template <size_t N>
class Sides {
 public:
    // One iteration: for each side, `prepare(side)` untimed, then `run(side)` timed,
    // which returns how many items it did.
    template <typename Prepare, typename Run>
    void Iterate(Prepare prepare, Run run) {
        for (size_t k = 0; k < N; ++k) {
            const size_t side = (round_ + k) % N;
            prepare(side);
            const uint64_t before = ProcessCpuNs();
            const uint64_t items = run(side);
            const uint64_t ns = ProcessCpuNs() - before;
            items_[side] += items;
            ns_[side] += ns;
            if (items > 0) {
                const double perItem = static_cast<double>(ns) / static_cast<double>(items);
                if (best_[side] == 0 || perItem < best_[side]) best_[side] = perItem;
            }
        }
        ++round_;
    }
    double PerItem(size_t side) const {
        return items_[side] == 0
                   ? 0.0
                   : static_cast<double>(ns_[side]) / static_cast<double>(items_[side]);
    }
    // Side `a`'s time per item over side `b`'s.
    double Ratio(size_t a, size_t b) const {
        return PerItem(b) == 0 ? 0.0 : PerItem(a) / PerItem(b);
    }
    // The ratio of the two sides' fastest runs, per item. A slow phase of the host only
    // ever adds time, so the fastest runs of two sides compare what the code costs, where
    // their sums also compare what the phases that met each side cost.
    double BestRatio(size_t a, size_t b) const { return best_[b] == 0 ? 0.0 : best_[a] / best_[b]; }

 private:
    uint64_t ns_[N] = {};
    uint64_t items_[N] = {};
    double best_[N] = {};
    size_t round_ = 0;
};

}  // namespace annobench

#endif  // ANNO_BENCH_DOCS_H
