#include "engine/search/occurrences.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "engine/records/stable_id.hpp"
#include "engine/text/numeric.hpp"

namespace moxtel::engine {

namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

// start < end and end - start <= limit, with the length taken exactly: a wrapped difference
// would pass a clip of almost any length.
bool length_fits(std::int64_t start, std::int64_t end, std::int64_t limit) {
    return start < end && limit >= 0 &&
           static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start) <=
               static_cast<std::uint64_t>(limit);
}

// Only the immediately following start match bounds where a closing phrase may begin.
std::int64_t next_start_of(const std::vector<PhraseMatch>& start_matches,
                           const std::vector<Segment>& segments, std::size_t index) {
    if (index + 1 < start_matches.size())
        return segments[start_matches[index + 1].first_segment].start;
    return i64_max;
}

Clip make_candidate(const Snapshot& snapshot, std::string_view start_phrase, std::size_t index,
                    std::int64_t start, std::int64_t end) {
    Clip clip;
    clip.id = make_stable_id(snapshot.timeline_id, start, end, start_phrase);
    clip.title = "Occurrence " + std::to_string(index + 1);
    clip.start = start;
    clip.end = end;
    clip.approved = false;
    clip.status = "Choose this occurrence after preview";
    return clip;
}

// The end matches of one source, in list order, in a tree of bounds so that the first one
// passing every test is found without visiting the others one by one.
class EndMatchTree {
  public:
    struct Entry {
        std::size_t first_segment;
        std::int64_t first_start;  // Segment.start of the match's first segment
        std::int64_t last_end;     // Segment.end of the match's last segment
    };

    void add(const Entry& entry) { entries_.push_back(entry); }

    void build() {
        leaves_ = 1;
        while (leaves_ < entries_.size()) leaves_ *= 2;
        min_start_.assign(2 * leaves_, i64_max);
        min_end_.assign(2 * leaves_, i64_max);
        max_end_.assign(2 * leaves_, i64_min);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            min_start_[leaves_ + i] = entries_[i].first_start;
            min_end_[leaves_ + i] = entries_[i].last_end;
            max_end_[leaves_ + i] = entries_[i].last_end;
        }
        for (std::size_t node = leaves_ - 1; node >= 1; --node) {
            min_start_[node] = std::min(min_start_[2 * node], min_start_[2 * node + 1]);
            min_end_[node] = std::min(min_end_[2 * node], min_end_[2 * node + 1]);
            max_end_[node] = std::max(max_end_[2 * node], max_end_[2 * node + 1]);
        }
    }

    // The first entry, in list order, that begins in segment `min_segment` or later, begins
    // before `next_start`, and ends in (after_end, up_to_end].
    const Entry* first_passing(std::size_t min_segment, std::int64_t next_start,
                               std::int64_t after_end, std::int64_t up_to_end) const {
        const auto from =
            std::partition_point(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.first_segment < min_segment; });
        const Query q{static_cast<std::size_t>(from - entries_.begin()), next_start, after_end,
                      up_to_end};
        const std::size_t found = search(1, 0, leaves_, q);
        return found < entries_.size() ? &entries_[found] : nullptr;
    }

  private:
    struct Query {
        std::size_t from;
        std::int64_t next_start;
        std::int64_t after_end;
        std::int64_t up_to_end;
    };

    std::size_t search(std::size_t node, std::size_t begin, std::size_t end, const Query& q) const {
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        if (end <= q.from || min_start_[node] >= q.next_start || max_end_[node] <= q.after_end ||
            min_end_[node] > q.up_to_end)
            return none;
        if (end - begin == 1) return begin;
        const std::size_t middle = begin + (end - begin) / 2;
        const std::size_t left = search(2 * node, begin, middle, q);
        return left != none ? left : search(2 * node + 1, middle, end, q);
    }

    std::vector<Entry> entries_;
    std::size_t leaves_ = 1;
    std::vector<std::int64_t> min_start_, min_end_, max_end_;
};

// How many of the sorted, non-empty `values` are below `limit`; without branches, so that
// many look-ups in a row do not stall on mispredictions.
std::size_t starts_below(const std::vector<std::int64_t>& values, std::int64_t limit) {
    const std::int64_t* base = values.data();
    std::size_t length = values.size();
    while (length > 1) {
        const std::size_t half = length / 2;
        base = base[half] < limit ? base + half : base;
        length -= half;
    }
    return static_cast<std::size_t>(base - values.data()) + (*base < limit ? 1 : 0);
}

// Fenwick tree of counts over ranks 0..n-1.
class RankCounter {
  public:
    explicit RankCounter(std::size_t n) : tree_(n + 1, 0) {}
    void add(std::size_t rank) {
        for (std::size_t i = rank + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    }
    // How many added ranks are below `rank`.
    [[nodiscard]] std::uint64_t below(std::size_t rank) const {
        std::uint64_t total = 0;
        for (std::size_t i = rank; i > 0; i -= i & (~i + 1)) total += tree_[i];
        return total;
    }

  private:
    std::vector<std::uint64_t> tree_;
};

}  // namespace

std::optional<Clip> make_occurrence_candidate(const std::vector<PhraseMatch>& start_matches,
                                              const Snapshot& snapshot,
                                              const std::vector<PhraseMatch>& end_matches,
                                              std::int64_t limit, std::string_view start_phrase,
                                              std::size_t index, const PhraseMatch& start_match) {
    const std::vector<Segment>& segments = snapshot.segments;
    const std::int64_t next_start = next_start_of(start_matches, segments, index);
    const Segment& first = segments[start_match.first_segment];
    const std::int64_t start = first.start;
    for (const PhraseMatch& e : end_matches) {
        if (e.first_segment < start_match.last_segment) continue;
        const std::int64_t end = segments[e.last_segment].end;
        if (!length_fits(start, end, limit)) continue;
        if (segments[e.first_segment].start >= next_start) continue;
        if (segments[e.first_segment].source != first.source) continue;
        return make_candidate(snapshot, start_phrase, index, start, end);
    }
    return std::nullopt;
}

std::vector<Clip> find_occurrences(const Snapshot& snapshot, std::string_view start_phrase,
                                   std::string_view end_phrase, double max_seconds) {
    const std::vector<Segment>& segments = snapshot.segments;
    const std::vector<PhraseMatch> start_matches = find_phrase_matches(segments, start_phrase);
    const std::vector<PhraseMatch> end_matches = find_phrase_matches(segments, end_phrase);
    const std::int64_t limit = round_to_i64(max_seconds * snapshot.fps);
    std::vector<Clip> clips;
    if (start_matches.empty() || end_matches.empty() || limit < 0) return clips;

    // The same choice as make_occurrence_candidate for every start match, without scanning
    // the end matches from the first each time: they are split by source and searched in a
    // tree of bounds.
    std::unordered_map<std::string_view, EndMatchTree> by_source;
    for (const PhraseMatch& e : end_matches) {
        const Segment& first = segments[e.first_segment];
        by_source[first.source].add({e.first_segment, first.start, segments[e.last_segment].end});
    }
    for (auto& [source, tree] : by_source) tree.build();

    for (std::size_t i = 0; i < start_matches.size(); ++i) {
        const PhraseMatch& s = start_matches[i];
        const Segment& first = segments[s.first_segment];
        const auto tree = by_source.find(first.source);
        if (tree == by_source.end()) continue;
        const std::int64_t start = first.start;
        const std::int64_t up_to_end = start > i64_max - limit ? i64_max : start + limit;
        const EndMatchTree::Entry* e = tree->second.first_passing(
            s.last_segment, next_start_of(start_matches, segments, i), start, up_to_end);
        if (e != nullptr)
            clips.push_back(make_candidate(snapshot, start_phrase, i, start, e->last_end));
    }
    return clips;
}

std::uint64_t count_overlapping_pairs(const std::vector<Clip>& clips) {
    // Over ordered pairs (a, b), self-pairs included, a and b overlap unless
    // end(a) <= start(b) or end(b) <= start(a). So
    //   overlapping = n*n - 2*M + K,  M = #{end(a) <= start(b)},
    //   K = #{end(a) <= start(b) and end(b) <= start(a)},
    // and the unordered pairs are (overlapping - self-overlapping clips) / 2. K needs a clip
    // that is empty or inverted (start >= end) on one side at least, so it is zero for the
    // usual list and then two sorts and a merge do it all.
    const std::size_t n = clips.size();
    if (n < 2) return 0;
    std::vector<std::int64_t> starts(n), ends(n);
    std::uint64_t proper = 0;
    for (std::size_t i = 0; i < n; ++i) {
        starts[i] = clips[i].start;
        ends[i] = clips[i].end;
        if (clips[i].start < clips[i].end) ++proper;
    }
    std::sort(starts.begin(), starts.end());

    // M, counted from the other side: for each a, the b that start at or after end(a).
    std::uint64_t ends_before = 0;
    for (const std::int64_t e : ends) ends_before += n - starts_below(starts, e);

    std::uint64_t both_before = 0;  // K
    if (proper < n) {
        // For each b by ascending start, count the a with end(a) <= start(b) (added so far)
        // whose start is at least end(b).
        std::vector<std::size_t> by_end(n), by_start(n);
        for (std::size_t i = 0; i < n; ++i) by_end[i] = by_start[i] = i;
        std::sort(by_end.begin(), by_end.end(),
                  [&](std::size_t x, std::size_t y) { return clips[x].end < clips[y].end; });
        std::sort(by_start.begin(), by_start.end(),
                  [&](std::size_t x, std::size_t y) { return clips[x].start < clips[y].start; });
        auto rank_of = [&](std::int64_t value) {
            return static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), value) -
                                            starts.begin());
        };
        RankCounter added_starts(n);
        std::uint64_t added = 0;
        std::size_t next = 0;
        for (const std::size_t b : by_start) {
            while (next < n && clips[by_end[next]].end <= clips[b].start) {
                added_starts.add(rank_of(clips[by_end[next]].start));
                ++added;
                ++next;
            }
            both_before += added - added_starts.below(rank_of(clips[b].end));
        }
    }

    const std::uint64_t overlapping = std::uint64_t{n} * n - 2 * ends_before + both_before;
    return (overlapping - proper) / 2;
}

}  // namespace moxtel::engine
