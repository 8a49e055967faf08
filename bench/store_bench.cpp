// The store and the queries: adding in document order, in reverse and at random (and
// at random into the Boost.ICL peer), clearing every entry or one tag, finding, position
// mapping in a cached and an uncached chunk, and adding one long range over a document
// that carries many ranges.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "anno/anno.h"
#include "anno/toolkit.h"
#include "bench_docs.h"
#include "bench_peer.h"
#include "bench_register.h"

namespace annobench {

namespace {

enum class Order { Document, Reverse, Random };

const char *OrderName(Order order) {
    switch (order) {
        case Order::Document:
            return "document";
        case Order::Reverse:
            return "reverse";
        default:
            return "random";
    }
}

// The document the adding benchmarks fill and empty again; no other benchmark
// relies on what it carries.
Document &ScratchDocument() {
    static Document doc(DocPositions());
    return doc;
}

std::vector<Planned> Ordered(uint32_t count, uint32_t positions, Order order) {
    std::vector<Planned> plan = Plan(count, positions);
    if (order == Order::Reverse) std::reverse(plan.begin(), plan.end());
    if (order == Order::Random) {
        std::mt19937 random(12345);
        std::shuffle(plan.begin(), plan.end(), random);
    }
    return plan;
}

// Positions over which `count` annotations are spread at the same density whatever
// their number (one per 15 positions, as 64,000 on the million), so that a larger
// table is not also one whose neighbouring annotations share the toolkit's data.
uint32_t SameDensity(const Document &doc, uint32_t count) {
    const auto all = static_cast<uint32_t>(doc.content().size());
    return count < all / 15 ? count * 15 : all;
}

// ANAddAnno of `count` annotations of every type into an empty document.
void BM_AddAnno(benchmark::State &state, Order order, uint32_t count) {
    Document &doc = ScratchDocument();
    const std::vector<Placed> plan = Place(doc, Ordered(count, SameDensity(doc, count), order));
    uint64_t calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.Reset();
        const uint64_t before = antk::totalCalls();
        state.ResumeTiming();
        AddAll(doc.doc(), plan);
        calls += antk::totalCalls() - before;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * plan.size()));
    // The host's module functions each addition calls (the state, fitting ranges).
    state.counters["module_calls_per_add"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations() * plan.size());
    ReportTable(state, doc.doc());
    doc.Reset();
}

// The peer of adding at random: the keys of the same annotations in the same order, for
// inserting into Boost.ICL's interval_map, each over the keys of its first to its last
// position (handed over as keys, as the walk's peer is).
std::vector<std::pair<uint64_t, uint64_t>> PeerKeys(const Document &doc, uint32_t count) {
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    for (const Planned &anno : Ordered(count, SameDensity(doc, count), Order::Random)) {
        keys.emplace_back(doc.Key(doc.content()[anno.first]),
                          doc.Key(doc.content()[anno.last]) + 1);
    }
    return keys;
}

void PeerInsertAll(PeerMap &map, const std::vector<std::pair<uint64_t, uint64_t>> &keys) {
    for (uint32_t id = 0; id < keys.size(); ++id) {
        PeerInsert(map, keys[id].first, keys[id].second, id);
    }
}

void BM_PeerIclAdd(benchmark::State &state, uint32_t count) {
    const std::vector<std::pair<uint64_t, uint64_t>> keys = PeerKeys(ScratchDocument(), count);
    PeerMap map;
    for (auto _ : state) {
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
        PeerInsertAll(map, keys);
    }
    benchmark::DoNotOptimize(map.iterative_size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// Adding `count` in document order, at random and in reverse, and inserting the random
// set into the Boost.ICL peer, in turn within every iteration: the ratios of the other
// orders' time per entry to document order's, and of adding at random to the peer's.
void BM_PairedAdd(benchmark::State &state, uint32_t count) {
    Document &doc = ScratchDocument();
    const uint32_t positions = SameDensity(doc, count);
    const std::vector<Placed> plans[3] = {Place(doc, Ordered(count, positions, Order::Document)),
                                          Place(doc, Ordered(count, positions, Order::Random)),
                                          Place(doc, Ordered(count, positions, Order::Reverse))};
    const std::vector<std::pair<uint64_t, uint64_t>> keys = PeerKeys(doc, count);
    constexpr size_t kPeer = 3;
    PeerMap map;
    Sides<4> sides;
    for (auto _ : state) {
        sides.Iterate(
            [&](size_t side) {
                if (side == kPeer) {
                    map.clear();
                } else {
                    doc.Reset();
                }
            },
            [&](size_t side) {
                if (side == kPeer) {
                    PeerInsertAll(map, keys);
                    return keys.size();
                }
                AddAll(doc.doc(), plans[side]);
                return plans[side].size();
            });
    }
    benchmark::DoNotOptimize(map.iterative_size());
    state.counters["document_ns"] = sides.PerItem(0);
    state.counters["random_ratio"] = sides.Ratio(1, 0);
    state.counters["reverse_ratio"] = sides.Ratio(2, 0);
    state.counters["peer_ratio"] = sides.Ratio(1, kPeer);
    state.counters["random_ratio_best"] = sides.BestRatio(1, 0);
    state.counters["reverse_ratio_best"] = sides.BestRatio(2, 0);
    state.counters["peer_ratio_best"] = sides.BestRatio(1, kPeer);
    doc.Reset();
}

// ANClearAnnos removing every entry of a full table.
void BM_ClearAnnos(benchmark::State &state, uint32_t count) {
    Document &doc = ScratchDocument();
    const std::vector<Planned> plan =
        Ordered(count, static_cast<uint32_t>(doc.content().size()), Order::Document);
    for (auto _ : state) {
        state.PauseTiming();
        doc.Reset();
        AddAll(doc, plan);
        state.ResumeTiming();
        ANClearAnnos(doc.doc(), 0, 0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * plan.size()));
    doc.Reset();
}

// ANClearAnnos of one tag, of the annotation in the middle of a full table whose
// annotations each have their own tag; it is added again between the calls.
void BM_ClearOneTag(benchmark::State &state, uint32_t count) {
    Document &doc = ScratchDocument();
    const std::vector<Planned> plan =
        Ordered(count, static_cast<uint32_t>(doc.content().size()), Order::Document);
    doc.Reset();
    AddAll(doc, plan);
    const uint32_t middle = count / 2;
    const uint32_t full = MeasureTable(doc.doc()).entries;
    ANClearAnnos(doc.doc(), ANCLEAR_EQUAL, middle + 1);
    const uint32_t cleared = MeasureTable(doc.doc()).entries;
    AddPlanned(doc, plan[middle], middle + 1);
    if (cleared >= full || MeasureTable(doc.doc()).entries != full) {
        state.SkipWithError("clearing one tag and adding it again did not restore the table");
        doc.Reset();
        return;
    }
    for (auto _ : state) {
        ANClearAnnos(doc.doc(), ANCLEAR_EQUAL, middle + 1);
        state.PauseTiming();
        AddPlanned(doc, plan[middle], middle + 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    doc.Reset();
}

// Positions spread over the document, for finding.
std::vector<ANPos> FindKeys(const Document &doc) {
    std::vector<ANPos> keys;
    keys.reserve(1024);
    std::mt19937 random(777);
    std::uniform_int_distribution<size_t> pick(0, doc.content().size() - 1);
    for (int i = 0; i < 1024; ++i) keys.push_back(doc.content()[pick(random)]);
    return keys;
}

// ANFindAnno for the first annotation covering `key`: 1 when there is one.
uint32_t FindAt(DAHandle doc, const ANPos &key) {
    ANFindRecord find{};
    find.size = ANFINDRECORD_SIZE;
    find.mode = ANFIND_AT | ANFIND_MASK;
    find.key = key;
    return ANFindAnno(doc, 0, &find) == AN_OK ? 1 : 0;
}

// ANFindAnno for the first annotation covering positions spread over the document.
void BM_FindAnno(benchmark::State &state, uint32_t count) {
    const Document &doc = AnnotatedDocument(DocPositions(), count);
    const std::vector<ANPos> keys = FindKeys(doc);
    size_t i = 0;
    uint32_t found = 0;
    for (auto _ : state) found += FindAt(doc.doc(), keys[i++ & 1023]);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

// Finding in the tables of `most` and of `fewest` annotations, in turn within every
// iteration, in blocks long enough that the cache each side left behind hardly counts.
void BM_PairedFind(benchmark::State &state, uint32_t most, uint32_t fewest) {
    constexpr uint32_t kBlock = 16384;
    const Document *docs[2] = {&AnnotatedDocument(DocPositions(), most),
                               &AnnotatedDocument(DocPositions(), fewest)};
    const std::vector<ANPos> keys[2] = {FindKeys(*docs[0]), FindKeys(*docs[1])};
    Sides<2> sides;
    uint32_t found = 0;
    for (auto _ : state) {
        sides.Iterate([](size_t) {},
                      [&](size_t side) {
                          for (uint32_t i = 0; i < kBlock; ++i) {
                              found += FindAt(docs[side]->doc(), keys[side][i & 1023]);
                          }
                          return kBlock;
                      });
    }
    benchmark::DoNotOptimize(found);
    state.counters["most_ns"] = sides.PerItem(0);
    state.counters["fewest_ns"] = sides.PerItem(1);
    state.counters["ratio"] = sides.Ratio(0, 1);
    state.counters["ratio_best"] = sides.BestRatio(0, 1);
}

// ANMapPosition from a position to its character ordinal: always in one chunk,
// whose map stays cached, or in turn in three chunks, so that every call makes a
// map (two are kept).
void BM_MapPosition(benchmark::State &state, bool cached) {
    const Document &doc = AnnotatedDocument(DocPositions(), 0);
    std::vector<ANPos> chars;
    uint32_t chunk = UINT32_MAX;
    for (const ANPos &pos : doc.content()) {
        if (pos.subItemId == ANPOS_NOSUBITEM || pos.itemId >> 16 == chunk) continue;
        chunk = pos.itemId >> 16;
        chars.push_back(pos);
        if (chars.size() == 3) break;
    }
    if (chars.size() < 3) {
        state.SkipWithError("the document has fewer than three chunks");
        return;
    }
    size_t i = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        ANMapRecord map{};
        map.size = ANMAPRECORD_SIZE;
        map.flags = ANMAP_POS_TO_ORDINAL;
        map.pos = chars[cached ? 0 : i++ % 3];
        if (ANMapPosition(doc.doc(), &map) == AN_OK) sum += map.ordinal;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// Adding one range annotation of `span` positions in the middle of a document that
// carries `existing` short ranges: trimming, cutting and inserting its pieces.
void BM_AddLongRange(benchmark::State &state, uint32_t existing, uint32_t span) {
    Document &doc = ScratchDocument();
    const auto positions = static_cast<uint32_t>(doc.content().size());
    std::vector<Planned> ranges;
    const uint32_t spacing = positions / existing;
    for (uint32_t i = 0; i < existing; ++i) {
        ranges.push_back(Planned{AN_TYPE_RANGE, i * spacing + 3, i * spacing + 3 + spacing / 4});
    }
    const uint32_t from = positions / 2 - span / 2;
    const Planned range{AN_TYPE_RANGE, from, from + span};
    for (auto _ : state) {
        state.PauseTiming();
        doc.Reset();
        AddAll(doc, ranges);
        state.ResumeTiming();
        AddPlanned(doc, range, 0x4000);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * span));
    ReportTable(state, doc.doc());
    doc.Reset();
}

}  // namespace

void RegisterStoreBenchmarks() {
    const int64_t most = AddCounts().back();
    for (const Order order : {Order::Document, Order::Reverse, Order::Random}) {
        for (const int64_t n : AddCounts()) {
            const auto count = static_cast<uint32_t>(n);
            const std::string name =
                std::string("AddAnno/") + OrderName(order) + "/entries:" + std::to_string(count);
            // Every order runs as many iterations as its time asks for, as the peer does:
            // a fixed few would weigh the first, which also pays for the heap's fresh
            // pages, against the other orders' steady state.
            benchmark::RegisterBenchmark(name.c_str(), BM_AddAnno, order, count)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark(("PairedAdd/entries:" + std::to_string(most)).c_str(),
                                 BM_PairedAdd, static_cast<uint32_t>(most))
        ->Unit(benchmark::kMillisecond)
        ->Apply(PairedMinTime);
    for (const int64_t n : AddCounts()) {
        benchmark::RegisterBenchmark(("PeerIclAdd/random/entries:" + std::to_string(n)).c_str(),
                                     BM_PeerIclAdd, static_cast<uint32_t>(n))
            ->Unit(benchmark::kMillisecond);
    }
    for (const int64_t n : {AddCounts().front(), AddCounts().back()}) {
        const auto count = static_cast<uint32_t>(n);
        benchmark::RegisterBenchmark(("ClearAnnos/entries:" + std::to_string(count)).c_str(),
                                     BM_ClearAnnos, count)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("ClearAnnos/onetag/entries:" + std::to_string(most)).c_str(),
                                 BM_ClearOneTag, static_cast<uint32_t>(most))
        ->Unit(benchmark::kMicrosecond);
    for (const int64_t n : AnnotationCounts()) {
        if (n == 0) continue;
        const auto count = static_cast<uint32_t>(n);
        benchmark::RegisterBenchmark(("FindAnno/annos:" + std::to_string(count)).c_str(),
                                     BM_FindAnno, count);
    }
    const auto mostAnnos = static_cast<uint32_t>(AnnotationCounts().back());
    const auto fewestAnnos = static_cast<uint32_t>(AnnotationCounts()[1]);
    benchmark::RegisterBenchmark(
        ("PairedFind/annos:" + std::to_string(mostAnnos) + "/" + std::to_string(fewestAnnos))
            .c_str(),
        BM_PairedFind, mostAnnos, fewestAnnos)
        ->Unit(benchmark::kMicrosecond)
        ->Apply(PairedMinTime);
    benchmark::RegisterBenchmark("MapPosition/cached", BM_MapPosition, true);
    benchmark::RegisterBenchmark("MapPosition/uncached", BM_MapPosition, false)
        ->Unit(benchmark::kMicrosecond);
    const uint32_t existing = Smoke() ? 100 : 5000;
    const uint32_t span = Smoke() ? 5000 : 100000;
    benchmark::RegisterBenchmark(
        ("AddLongRange/existing:" + std::to_string(existing) + "/span:" + std::to_string(span))
            .c_str(),
        BM_AddLongRange, existing, span)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace annobench
