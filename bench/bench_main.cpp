// The benchmark program: registers every benchmark, runs them with the console
// reporter, and closes with the ratios the performance goals are stated in, taken
// from this one run (medians when run with repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_docs.h"
#include "bench_register.h"

namespace {

// One benchmark's figures, all converted to nanoseconds, together with every user counter it set;
// Summary reads them by name through Find.
struct Result {
    double nsPerItem = 0;  // from items_per_second
    double realNs = 0;     // real time of one iteration
    double cpuNs = 0;      // CPU time of one iteration
    std::map<std::string, double> counters;
    // Set once the median aggregate has been stored, so that later plain runs of the same
    // benchmark cannot replace it.
    bool median = false;
};

// The console reporter, keeping each benchmark's result (its median, when there
// are repetitions) for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
    // Plain text: the output goes to logs and into the README.
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}

    // The console output is written first, unchanged. Then each successful run is stored under its
    // name, skipping every aggregate other than the median, such as the mean and the standard
    // deviation.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate;
            if (median && run.aggregate_name != "median") continue;
            // Named without a least time, which only the paired benchmarks set.
            benchmark::BenchmarkName name = run.run_name;
            // Clearing the least time makes a paired benchmark's name match the one Summary
            // builds, whatever least time PairedMinTime set.
            name.min_time.clear();
            Result &result = results_[name.str()];
            // With repetitions, each plain run overwrites the one before until the median arrives;
            // from then on, only another median is stored.
            if (result.median && !median) continue;
            result.median = median;
            result.counters.clear();
            for (const auto &[name, counter] : run.counters) result.counters[name] = counter.value;
            const auto items = run.counters.find("items_per_second");
            // Time per item is the inverse of the rate: 200,000,000 items per second gives 5 ns. A
            // missing or zero rate leaves 0, which makes Ratio drop any line that divides by it.
            result.nsPerItem = items == run.counters.end() || items->second.value == 0
                                   ? 0
                                   : 1e9 / items->second.value;
            // Adjusted times are per iteration, in the run's own unit. Multiplying by the
            // nanosecond multiplier and dividing by the unit's converts them: 2.5 ms times 1e9 /
            // 1e3 gives 2,500,000 ns.
            result.cpuNs = run.GetAdjustedCPUTime() *
                           benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                           benchmark::GetTimeUnitMultiplier(run.time_unit);
            result.realNs = run.GetAdjustedRealTime() *
                            benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                            benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    // Null when a benchmark did not run, was filtered out, or ended in an error.
    const Result *Find(const std::string &name) const {
        const auto it = results_.find(name);
        return it == results_.end() ? nullptr : &it->second;
    }

 private:
    std::map<std::string, Result> results_;
};

// One line of the summary: what is measured, its figure, and the goal or a note.
void Line(const std::string &what, double value, const char *note) {
    // The label is left-aligned in 70 columns and the figure is printed with two decimals, so the
    // summary's figures line up.
    std::printf("  %-70s %8.2f   %s\n", what.c_str(), value, note);
}

// The ratio of a field of two results; nothing when either was not run.
void Ratio(const std::string &what, const Result *a, const Result *b, double Result::*field,
           const char *goal) {
    // `field` chooses which figure is compared; a zero divisor also leaves the line out.
    if (a == nullptr || b == nullptr || b->*field == 0) return;
    Line(what, a->*field / b->*field, goal);
}

// A ratio a paired benchmark counted, over all its iterations and (counter `name`_best)
// from each side's fastest iteration; nothing when it was not run.
void Paired(const std::string &what, const Result *result, const std::string &name,
            const char *goal) {
    if (result == nullptr) return;
    // Both the all-iterations counter and its _best twin must exist; the line prints them as all |
    // fastest.
    const auto all = result->counters.find(name);
    const auto best = result->counters.find(name + "_best");
    if (all == result->counters.end() || best == result->counters.end()) return;
    std::printf("  %-70s %8.2f | %5.2f   %s\n", what.c_str(), all->second, best->second, goal);
}

// A count as the summary writes it: 64,000.
std::string Count(int64_t n) {
    // A comma goes before each digit that leaves a multiple of three digits to its right: for
    // 64000 that is index 2, giving 64,000.
    const std::string digits = std::to_string(n);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Every name is rebuilt from the same size lists the registrations use, so smoke and full runs
// both find their results. A missing result leaves its line out rather than stopping the summary.
void Summary(const CollectingReporter &r) {
    using annobench::AnnotationCounts;
    const std::string positions = std::to_string(annobench::DocPositions());
    const std::string doc = "/positions:" + positions;
    const std::string doc2 = "/positions:" + std::to_string(2 * annobench::DocPositions());
    std::printf("\nSummary (ratios within this run; medians when repeated)\n");
    std::printf(
        "  drawing walk, ns per position: walk | Boost.ICL | sorted vector | "
        "ICL/walk | vector/walk\n");
    // A row of the table needs all three benchmarks at that count; its last two columns divide
    // each peer's time per position by the walk's.
    for (const int64_t n : AnnotationCounts()) {
        const std::string suffix = doc + "/annos:" + std::to_string(n);
        const Result *walk = r.Find("DrawWalk" + suffix);
        const Result *icl = r.Find("PeerIcl" + suffix);
        const Result *vec = r.Find("PeerSortedVector" + suffix);
        if (walk == nullptr || icl == nullptr || vec == nullptr) continue;
        std::printf("    annos %6lld: %8.1f | %8.1f | %8.1f | %6.2f | %6.2f\n",
                    static_cast<long long>(n), walk->nsPerItem, icl->nsPerItem, vec->nsPerItem,
                    icl->nsPerItem / walk->nsPerItem, vec->nsPerItem / walk->nsPerItem);
    }
    const std::string largest = "/annos:" + std::to_string(AnnotationCounts().back());
    // AnnotationCounts()[1] is the second-smallest count: 1,000 in a full run and 100 in smoke
    // mode. Both lists have at least three entries.
    const std::string small = "/annos:" + std::to_string(AnnotationCounts()[1]);
    const std::string none = "/annos:" + std::to_string(AnnotationCounts().front());
    const std::string annos = Count(AnnotationCounts().back()) + " annotations";
    std::printf("  goals:\n");
    Ratio("walk per position, largest set / second-smallest set",
          r.Find("DrawWalk" + doc + largest), r.Find("DrawWalk" + doc + small), &Result::nsPerItem,
          "(goal <= 1.15)");
    Ratio("walk per position, " + annos + " / the same document with none",
          r.Find("DrawWalk" + doc + largest), r.Find("DrawWalk" + doc + none), &Result::nsPerItem,
          "(goal <= 1.05)");
    const std::string half = "/annos:" + std::to_string(AnnotationCounts().back() / 2);
    // This compares CPU time per iteration, not per position. The largest set on twice the
    // positions, against half that set on the base document, keeps the annotations per position
    // equal, so a walk that scales linearly gives 2. In a full run that is 60,000 annotations on
    // 2,000,000 positions against 30,000 on 1,000,000.
    Ratio("walk time, twice the document / the document (same density)",
          r.Find("DrawWalk" + doc2 + largest), r.Find("DrawWalk" + doc + half), &Result::cpuNs,
          "(goal 2 +- 15 %)");
    Ratio("Boost.ICL peer / walk, per position (largest set)", r.Find("PeerIcl" + doc + largest),
          r.Find("DrawWalk" + doc + largest), &Result::nsPerItem, "(goal >= 5)");
    // These two names carry no size suffix, so they are looked up as they stand.
    Ratio("ANTrackAnno between change points / (ANCompPos + DAGetAnno)", r.Find("TrackBetween"),
          r.Find("CompPosGetAnno"), &Result::nsPerItem, "(goal <= 2)");
    const auto adds = annobench::AddCounts();
    const std::string most = "/entries:" + std::to_string(adds.back());
    const std::string perEntry = ", per entry, " + Count(adds.back());
    // The document-order run at the largest entry count is the numerator of the next ratio and the
    // denominator of the two after it.
    const Result *inOrder = r.Find("AddAnno/document" + most);
    Ratio("adding in document order, per entry: most / fewest entries", inOrder,
          r.Find("AddAnno/document/entries:" + std::to_string(adds.front())), &Result::nsPerItem,
          "(goal <= 1.15)");
    const Result *random = r.Find("AddAnno/random" + most);
    Ratio("adding at random / in document order" + perEntry, random, inOrder, &Result::nsPerItem,
          "(goal <= 2)");
    Ratio("adding in reverse / in document order" + perEntry, r.Find("AddAnno/reverse" + most),
          inOrder, &Result::nsPerItem, "(goal <= 2)");
    // Both sides insert the same annotations in the same shuffled order, so this compares the
    // library with the Boost.ICL interval_map on equal work.
    Ratio("adding at random / Boost.ICL interval_map, same set" + perEntry, random,
          r.Find("PeerIclAdd/random" + most), &Result::nsPerItem, "(goal <= 1)");
    Ratio("ANFindAnno at " + annos + " / at " + Count(AnnotationCounts()[1]),
          r.Find("FindAnno" + largest), r.Find("FindAnno" + small), &Result::nsPerItem,
          "(goal <= 2)");
    // The same goals from the paired benchmarks, whose sides share the host's phases:
    // over all iterations, and from each side's fastest iteration.
    std::printf("  goals, paired (the sides in turn within every iteration; all | fastest):\n");
    Paired("walk per position, " + annos + " / the same document with none",
           r.Find("PairedWalk" + doc + largest), "ratio", "(goal <= 1.05)");
    const Result *pairedAdd = r.Find("PairedAdd" + most);
    Paired("adding at random / in document order" + perEntry, pairedAdd, "random_ratio",
           "(goal <= 2)");
    Paired("adding in reverse / in document order" + perEntry, pairedAdd, "reverse_ratio",
           "(goal <= 2)");
    Paired("adding at random / Boost.ICL interval_map, same set" + perEntry, pairedAdd,
           "peer_ratio", "(goal <= 1)");
    // The name joins both counts as the registration does, for example
    // PairedFind/annos:60000/1000.
    Paired("ANFindAnno at " + annos + " / at " + Count(AnnotationCounts()[1]),
           r.Find("PairedFind" + largest + "/" + std::to_string(AnnotationCounts()[1])), "ratio",
           "(goal <= 2)");
    if (const Result *walk = r.Find("DrawWalk" + doc + largest)) {
        const auto index = walk->counters.find("index_B_per_anno");
        const auto bytes = walk->counters.find("table_bytes");
        const auto entries = walk->counters.find("entries");
        if (index != walk->counters.end() && bytes != walk->counters.end() &&
            entries != walk->counters.end() && entries->second > 0) {
            Line("index bytes per annotation (largest set)", index->second, "(goal < 16)");
            Line("table bytes per annotation (largest set)", bytes->second / entries->second,
                 "(slot 104 + text + index)");
        }
    }
    if (const Result *clear = r.Find("ClearAnnos/onetag" + most)) {
        Line("ClearAnnos of one tag among " + Count(adds.back()) + ", microseconds per call",
             clear->cpuNs / 1000, "(reported)");
    }
}

}  // namespace

// Both benchmark groups are registered before Initialize parses the flags. Any argument the
// library does not recognise ends the program with status 1 before anything runs. The summary is
// printed only after every selected benchmark has reported.
int main(int argc, char **argv) {
    annobench::RegisterWalkBenchmarks();
    annobench::RegisterStoreBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Summary(reporter);
    benchmark::Shutdown();
    return 0;
}
