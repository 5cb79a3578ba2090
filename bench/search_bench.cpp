// Phrase search over a long generated transcript, side by side with a floor: a plain ASCII
// split on whitespace with ASCII lower-casing of the same text. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/search/occurrences.hpp"
#include "engine/search/words.hpp"
#include "fastest_runs.hpp"

namespace {

using moxtel::engine::Clip;
using moxtel::engine::Segment;
using moxtel::engine::Snapshot;

// Roughly by frequency, so that a Zipf draw gives English-like text.
const char* const english[] = {
    "the",       "to",      "and",    "of",         "a",          "I",         "you",
    "it",        "that",    "in",     "is",         "we",         "this",      "so",
    "for",       "on",      "with",   "be",         "have",       "just",      "know",
    "like",      "what",    "was",    "but",        "they",       "do",        "it's",
    "don't",     "can",     "if",     "at",         "all",        "there",     "about",
    "going",     "right",   "get",    "one",        "really",     "think",     "people",
    "when",      "not",     "out",    "up",         "we're",      "from",      "now",
    "because",   "how",     "my",     "your",       "then",       "time",      "see",
    "our",       "here",    "make",   "want",       "some",       "would",     "more",
    "me",        "way",     "very",   "these",      "thing",      "things",    "where",
    "little",    "well",    "back",   "over",       "into",       "good",      "first",
    "work",      "other",   "look",   "also",       "new",        "kitchen",   "bread",
    "today",     "camera",  "light",  "story",      "question",   "answer",    "market",
    "morning",   "village", "water",  "river",      "mountain",   "coffee",    "table",
    "window",    "garden",  "music",  "picture",    "editor",     "timeline",  "transcript",
    "sentence",  "minute",  "second", "shot",       "scene",      "take",      "retake",
    "interview", "project", "studio", "microphone", "well-known", "so-called", "twenty",
    "2024",      "100%",    "e-mail", "o'clock",    "yeah",       "okay",
};
const char* const accented[] = {
    "café",  "très",   "élève",   "naïve", "où",     "déjà",     "français", "garçon", "Noël",
    "forêt", "Straße", "über",    "schön", "Grüße",  "Mädchen",  "Bäume",    "señor",  "mañana",
    "niño",  "São",    "coração", "ÉCOLE", "Zürich", "Ångström", "façade",   "crème",  "brûlée",
};
const char* const greek[] = {
    "Καλημέρα", "σας", "φίλοι", "μου,",  "σήμερα", "θα",        "μιλήσουμε", "για",  "το",
    "ΣΧΕΔΙΟ",   "και", "τις",   "ΙΔΕΕΣ", "μας.",   "Ευχαριστώ", "πολύ!",     "ΟΔΟΣ", "Αθήνα",
};
const char* const cjk[] = {
    "今日は", "良い",   "天気です。",   "我们",           "今天",   "讨论",
    "这个",   "问题。", "東京タワー、", "大きいですね。", "谢谢！", "ありがとう",
};

struct Fixture {
    Snapshot snapshot;
    std::string frequent_word;
    std::vector<Clip> clips;  // for the overlap count
};

// The long tail of a real vocabulary: made-up words of two to four syllables, so that a few
// thousand distinct words follow the common ones.
std::vector<std::string> make_vocabulary() {
    std::vector<std::string> words(std::begin(english), std::end(english));
    const char* const syllables[] = {"ka",  "lo",  "mi",  "ne",   "ru",   "sa",  "ti",
                                     "vo",  "ber", "dan", "fel",  "gor",  "hin", "jus",
                                     "mar", "pel", "quo", "ster", "tran", "wil"};
    std::mt19937_64 rng(7);
    while (words.size() < 6000) {
        std::string w;
        for (std::size_t n = 2 + rng() % 3; n > 0; --n)
            w += syllables[rng() % std::size(syllables)];
        words.push_back(w);
    }
    return words;
}

// Zipf's law: rank r is drawn with weight 1 / (r + 1).
class ZipfWords {
  public:
    ZipfWords() : words_(make_vocabulary()) {
        double total = 0;
        for (std::size_t r = 0; r < words_.size(); ++r) {
            total += 1.0 / static_cast<double>(r + 1);
            cumulative_.push_back(total);
        }
    }
    const std::string& pick(std::mt19937_64& rng) const {
        std::uniform_real_distribution<double> u(0.0, cumulative_.back());
        const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u(rng));
        return words_[std::min<std::size_t>(static_cast<std::size_t>(it - cumulative_.begin()),
                                            words_.size() - 1)];
    }

  private:
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
};

std::string sentence(std::mt19937_64& rng, const ZipfWords& zipf, std::size_t words) {
    std::string text;
    const unsigned kind = rng() % 100;
    for (std::size_t w = 0; w < words; ++w) {
        std::string word;
        if (kind < 2) {
            word = greek[rng() % std::size(greek)];
        } else if (kind < 4) {
            word = cjk[rng() % std::size(cjk)];
        } else if (kind < 8 || rng() % 40 == 0) {
            word = accented[rng() % std::size(accented)];
        } else {
            word = zipf.pick(rng);
        }
        if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
        if (!text.empty()) text += rng() % 50 == 0 ? "  " : " ";
        text += word;
        if (w + 1 < words && rng() % 12 == 0) text += ",";
        if (rng() % 60 == 0) text += " —";
    }
    text += rng() % 5 == 0 ? "?" : ".";
    return text;
}

Fixture make_fixture() {
    Fixture f;
    std::mt19937_64 rng(2024);
    const ZipfWords zipf;
    f.snapshot.timeline_id = "bench-timeline";
    f.snapshot.fps = 25.0;
    std::int64_t t = 0;
    std::vector<Segment>& segments = f.snapshot.segments;
    segments.reserve(200000);
    for (std::size_t i = 0; i < 200000; ++i) {
        Segment s;
        s.start = t;
        s.end = t + 50 + static_cast<std::int64_t>(rng() % 200);
        t = s.end + static_cast<std::int64_t>(rng() % 40);
        s.source = i < 150000 ? "A-cam" : "B-cam";
        // A recurring passage with its retakes, for the occurrence search.
        if (i % 997 == 0) {
            s.text = "Welcome back to the kitchen, today we bake bread.";
        } else if (i % 997 == 5) {
            s.text = "And that's all for today!";
        } else {
            s.text = sentence(rng, zipf, 6 + rng() % 11);
        }
        segments.push_back(std::move(s));
    }

    std::unordered_map<std::string, std::size_t> counts;
    for (const Segment& s : segments)
        for (const std::string& w : moxtel::engine::search_words(s.text)) ++counts[w];
    std::size_t best = 0;
    for (const auto& [word, n] : counts) {
        if (n > best) {
            best = n;
            f.frequent_word = word;
        }
    }

    f.clips.resize(20000);
    for (std::size_t i = 0; i < f.clips.size(); ++i) {
        Clip& c = f.clips[i];
        c.id = "S_" + std::to_string(1000000000000000 + i);
        c.title = "Occurrence " + std::to_string(i + 1);
        c.status = "Choose this occurrence after preview";
        c.start = static_cast<std::int64_t>(rng() % 10000000);
        c.end = c.start + 100 + static_cast<std::int64_t>(rng() % 5000);
    }
    return f;
}

const Fixture& fixture() {
    static const Fixture f = make_fixture();  // built once, read only
    return f;
}

std::size_t word_total(const std::vector<Segment>& segments) {
    std::size_t words = 0;
    for (const Segment& s : segments) words += moxtel::engine::search_words(s.text).size();
    return words;
}

void BM_Floor_AsciiSplitLower(benchmark::State& state) {
    const auto& segments = fixture().snapshot.segments;
    std::string word;
    for (auto _ : state) {
        std::size_t total = 0;
        for (const Segment& s : segments) {
            for (const char ch : s.text) {
                const auto c = static_cast<unsigned char>(ch);
                if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                    if (!word.empty()) {
                        total += word.size() + static_cast<unsigned char>(word.back());
                        word.clear();
                    }
                } else {
                    word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
                }
            }
            if (!word.empty()) {
                total += word.size() + static_cast<unsigned char>(word.back());
                word.clear();
            }
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Floor_AsciiSplitLower)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_NextSearchWord(benchmark::State& state) {
    const auto& segments = fixture().snapshot.segments;
    moxtel::engine::SearchWordCursor cursor;
    for (auto _ : state) {
        std::size_t total = 0;
        for (const Segment& s : segments) {
            cursor.start(s.text);
            while (const auto word = moxtel::engine::next_search_word(cursor))
                total += word->size() + static_cast<unsigned char>(word->back());
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["words"] = static_cast<double>(word_total(segments));
}
BENCHMARK(BM_NextSearchWord)->Unit(benchmark::kMillisecond)->Repetitions(7);

void run_phrase(benchmark::State& state, const std::string& phrase) {
    const auto& segments = fixture().snapshot.segments;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto matches = moxtel::engine::find_phrase_matches(segments, phrase);
        found = matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = static_cast<double>(found);
}

void BM_FindPhrase_Absent(benchmark::State& state) {
    run_phrase(state, "xylophone");
}
BENCHMARK(BM_FindPhrase_Absent)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_FindPhrase_MostFrequent(benchmark::State& state) {
    run_phrase(state, fixture().frequent_word);
}
BENCHMARK(BM_FindPhrase_MostFrequent)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_FindPhrase_TwoWords(benchmark::State& state) {
    run_phrase(state, "of the");
}
BENCHMARK(BM_FindPhrase_TwoWords)->Unit(benchmark::kMillisecond)->Repetitions(7);

void run_occurrences(benchmark::State& state, const char* start, const char* end) {
    const Snapshot& snapshot = fixture().snapshot;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto clips = moxtel::engine::find_occurrences(snapshot, start, end, 120.0);
        found = clips.size();
        benchmark::DoNotOptimize(clips.data());
    }
    state.counters["clips"] = static_cast<double>(found);
}

void BM_FindOccurrences_Retakes(benchmark::State& state) {
    run_occurrences(state, "Welcome back to the kitchen", "that's all for today");
}
BENCHMARK(BM_FindOccurrences_Retakes)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Two very frequent words: scanning every end match for every start would be quadratic.
void BM_FindOccurrences_FrequentPair(benchmark::State& state) {
    run_occurrences(state, "the", "and");
}
BENCHMARK(BM_FindOccurrences_FrequentPair)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_Floor_SortClips(benchmark::State& state) {
    const auto& clips = fixture().clips;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Clip> copy = clips;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end(),
                  [](const Clip& a, const Clip& b) { return a.start < b.start; });
        benchmark::DoNotOptimize(copy.data());
        state.PauseTiming();
        copy = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Floor_SortClips)->Unit(benchmark::kMicrosecond)->Repetitions(7);

void BM_Floor_SortStartFrames(benchmark::State& state) {
    const auto& clips = fixture().clips;
    std::vector<std::int64_t> starts;
    for (auto _ : state) {
        starts.clear();
        for (const Clip& c : clips) starts.push_back(c.start);
        std::sort(starts.begin(), starts.end());
        benchmark::DoNotOptimize(starts.data());
    }
}
BENCHMARK(BM_Floor_SortStartFrames)->Unit(benchmark::kMicrosecond)->Repetitions(7);

void BM_CountOverlappingPairs(benchmark::State& state) {
    const auto& clips = fixture().clips;
    std::uint64_t pairs = 0;
    for (auto _ : state) {
        pairs = moxtel::engine::count_overlapping_pairs(clips);
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_CountOverlappingPairs)->Unit(benchmark::kMicrosecond)->Repetitions(7);

void print_ratios(const moxtel::bench::FastestRunReporter& reporter) {
    auto ratio = [&](const char* what, const char* a, const char* b, const char* target) {
        std::printf("%-48s %6.2fx   (target %s)\n", what, reporter.ratio(a, b), target);
    };
    std::printf("\nRatios (CPU time of the fastest repetition)\n");
    ratio("next_search_word / floor", "BM_NextSearchWord", "BM_Floor_AsciiSplitLower", "<= 1.2");
    ratio("find_phrase_matches absent / floor", "BM_FindPhrase_Absent", "BM_Floor_AsciiSplitLower",
          "<= 2.5");
    ratio("find_phrase_matches most frequent / floor", "BM_FindPhrase_MostFrequent",
          "BM_Floor_AsciiSplitLower", "<= 2.5");
    ratio("find_phrase_matches two words / floor", "BM_FindPhrase_TwoWords",
          "BM_Floor_AsciiSplitLower", "<= 2.5");
    ratio("find_phrase_matches most frequent / absent", "BM_FindPhrase_MostFrequent",
          "BM_FindPhrase_Absent", "<= 1.1");
    ratio("count_overlapping_pairs / sort of the clips", "BM_CountOverlappingPairs",
          "BM_Floor_SortClips", "<= 2");
    ratio("count_overlapping_pairs / sort of the start frames", "BM_CountOverlappingPairs",
          "BM_Floor_SortStartFrames", "for reference");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    if (!moxtel::bench::initialize_interleaved(argc, argv, args)) return 1;
    std::size_t bytes = 0;
    std::size_t other_bytes = 0;
    for (const Segment& s : fixture().snapshot.segments) {
        bytes += s.text.size();
        for (const char c : s.text) other_bytes += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    }
    std::printf(
        "transcript: %zu segments, %zu bytes (%.1f%% in characters beyond ASCII), "
        "most frequent word \"%s\"\n",
        fixture().snapshot.segments.size(), bytes,
        100.0 * static_cast<double>(other_bytes) / static_cast<double>(bytes),
        fixture().frequent_word.c_str());
    moxtel::bench::FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
