// The Boost.ICL peer's store, shared by the walk and the adding benchmarks: an
// interval_map from key intervals (Document::Key) to the ids of the annotations
// that cover them.
#ifndef ANNO_BENCH_PEER_H
#define ANNO_BENCH_PEER_H

#include <boost/icl/interval_map.hpp>
#include <cstdint>
#include <set>

namespace annobench {

using PeerMap = boost::icl::interval_map<uint64_t, std::set<uint32_t>>;

// Adds annotation `id` over the keys [start, end).
inline void PeerInsert(PeerMap &map, uint64_t start, uint64_t end, uint32_t id) {
    map += std::make_pair(boost::icl::interval<uint64_t>::right_open(start, end),
                          std::set<uint32_t>{id});
}

}  // namespace annobench

#endif  // ANNO_BENCH_PEER_H
