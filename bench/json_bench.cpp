// read_session and write_session against RapidJSON's DOM parse and PrettyWriter on the same
// bytes and the same records, on a ~6 MB and a ~58 MB session, and the per-byte cost of the
// large one over the small one.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "fastest_runs.hpp"

namespace {

using namespace moxtel::engine;

// Builds a session with the fixed seed 7, so each size gives the same bytes on every run. Units
// have 9 to 15 words drawn from 24, some of them non-ASCII.
Session make_session(std::size_t segments, std::size_t clips) {
    static const char* words[] = {"so",   "here",   "we",      "go",      "the",     "interview",
                                  "was",  "about",  "coffee",  "farmers", "in",      "Colombia",
                                  "and",  "their",  "harvest", "every",   "morning", "really",
                                  "café", "señora", "think",   "because", "you",     "know"};
    std::mt19937 rng(7);
    Session s;
    // Positional initialisation, so the values follow Snapshot's member order: project, timeline,
    // timeline_id, start, end, fps, drop_frame, units (empty), presets, fingerprint, assets.
    s.snapshot = {"Documentary",
                  "Main edit v3",
                  "tl-4f2a",
                  86400,
                  86400 + 25 * 3600 * 4,
                  25.0,
                  false,
                  {},
                  {"H.264 Master", "YouTube 1080p"},
                  "fp-91c0",
                  {{"t1", "Lower third"}, {"fx1", "Adjustment"}}};
    // Reserved up front, so 200,000 push_backs do not reallocate.
    s.snapshot.segments.reserve(segments);
    std::int64_t frame = 86400;
    for (std::size_t i = 0; i < segments; ++i) {
        std::string text;
        const int n = 9 + static_cast<int>(rng() % 7);
        for (int w = 0; w < n; ++w) {
            if (w) text += ' ';
            text += words[rng() % std::size(words)];
        }
        text += '.';
        char id[20];
        // "S_", 16 hex digits and the terminator fill 19 of the 20 bytes.
        std::snprintf(id, sizeof id, "S_%016llx",
                      static_cast<unsigned long long>(rng()) * 2654435761ULL);
        // Units last 40 to 139 frames, and the next starts 5 frames after the end.
        const std::int64_t len = 40 + static_cast<std::int64_t>(rng() % 100);
        s.snapshot.segments.push_back({id, frame, frame + len, text, i % 3 ? "Interviewer" : "Ana",
                                       i % 2 ? "cam A" : "cam B", false});
        frame += len + 5;
    }
    for (std::size_t i = 0; i < clips; ++i) {
        // Clip ids cycle through S_…10 to S_…99. Clip i starts at 86400 + 100·i and lasts 100
        // frames; even clips are approved, and every fourth has no take status.
        s.clips.push_back({"S_00000000000000" + std::to_string(10 + i % 90),
                           "Occurrence " + std::to_string(i + 1), "A hook about the harvest",
                           86400 + static_cast<std::int64_t>(i) * 100,
                           86500 + static_cast<std::int64_t>(i) * 100, i % 2 == 0,
                           "Choose this occurrence after preview", "", i % 4 ? "Good Take" : "",
                           "R1"});
    }
    return s;
}

// A session and the text session_to_json makes of it, which the read benchmarks parse.
struct Fixture {
    Session session;
    std::string text;
};

// One fixture per unit count, each with 500 clips, built on first request. Map nodes do not move
// on later inserts, so returned references stay valid.
const Fixture& fixture(std::size_t segments) {
    static std::map<std::size_t, Fixture> cache;
    auto it = cache.find(segments);
    if (it == cache.end()) {
        Fixture f;
        f.session = make_session(segments, 500);
        f.text = session_to_json(f.session);
        it = cache.emplace(segments, std::move(f)).first;
    }
    return it->second;
}

void rapid_write_string(rapidjson::PrettyWriter<rapidjson::StringBuffer>& w, const std::string& s) {
    // The length goes with the pointer, so RapidJSON does not scan for the string's end.
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

template <class W>
void rapid_write_session(W& w, const Session& s) {
    const Snapshot& sn = s.snapshot;
    w.StartObject();
    w.Key("snapshot");
    w.StartObject();
    // The comma operator writes the key, then its value, within one statement.
    w.Key("project"), rapid_write_string(w, sn.project);
    w.Key("timeline"), rapid_write_string(w, sn.timeline);
    w.Key("timeline_id"), rapid_write_string(w, sn.timeline_id);
    w.Key("start"), w.Int64(sn.start);
    w.Key("end"), w.Int64(sn.end);
    w.Key("fps"), w.Double(sn.fps);
    w.Key("drop_frame"), w.Bool(sn.drop_frame);
    w.Key("segments");
    w.StartArray();
    for (const Segment& g : sn.segments) {
        w.StartObject();
        w.Key("id"), rapid_write_string(w, g.id);
        w.Key("start"), w.Int64(g.start);
        w.Key("end"), w.Int64(g.end);
        w.Key("text"), rapid_write_string(w, g.text);
        w.Key("speaker"), rapid_write_string(w, g.speaker);
        w.Key("source"), rapid_write_string(w, g.source);
        w.Key("estimated"), w.Bool(g.estimated);
        w.EndObject();
    }
    w.EndArray();
    w.Key("presets");
    w.StartArray();
    for (const std::string& p : sn.presets) rapid_write_string(w, p);
    w.EndArray();
    w.Key("fingerprint"), rapid_write_string(w, sn.fingerprint);
    w.Key("assets");
    w.StartArray();
    for (const Asset& a : sn.assets) {
        w.StartObject();
        w.Key("id"), rapid_write_string(w, a.id);
        w.Key("name"), rapid_write_string(w, a.name);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    w.Key("clips");
    w.StartArray();
    for (const Clip& c : s.clips) {
        w.StartObject();
        w.Key("id"), rapid_write_string(w, c.id);
        w.Key("title"), rapid_write_string(w, c.title);
        w.Key("hook"), rapid_write_string(w, c.hook);
        w.Key("start"), w.Int64(c.start);
        w.Key("end"), w.Int64(c.end);
        w.Key("approved"), w.Bool(c.approved);
        w.Key("status"), rapid_write_string(w, c.status);
        w.Key("translation"), rapid_write_string(w, c.translation);
        w.Key("take_status"), rapid_write_string(w, c.take_status);
        w.Key("reel"), rapid_write_string(w, c.reel);
        w.EndObject();
    }
    w.EndArray();
    const Recipe& r = s.recipe;
    w.Key("recipe");
    w.StartObject();
    w.Key("folder"), rapid_write_string(w, r.folder);
    w.Key("preset"), rapid_write_string(w, r.preset);
    w.Key("title_asset"), rapid_write_string(w, r.title_asset);
    w.Key("effect_asset"), rapid_write_string(w, r.effect_asset);
    w.Key("hook_seconds"), w.Double(r.hook_seconds);
    w.Key("before"), w.Int64(r.before);
    w.Key("after"), w.Int64(r.after);
    w.Key("prefix"), rapid_write_string(w, r.prefix);
    w.Key("suffix"), rapid_write_string(w, r.suffix);
    w.Key("width"), w.Uint(r.width);
    w.Key("height"), w.Uint(r.height);
    w.Key("smart_reframe"), w.Bool(r.smart_reframe);
    w.Key("prompt_mode"), w.Uint64(r.prompt_mode);
    w.EndObject();
    w.EndObject();
}

void BM_read_session(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto session = read_session(f.text);
        // A failed read marks the run as an error. The reporter drops such runs, so no ratio is
        // printed for them.
        if (!session) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(session);
    }
    // Bytes are the fixture text's size here and in the other three benchmarks, so their
    // throughputs compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_rapidjson_dom_parse(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh Document each iteration, so the DOM's allocation is timed along with the parse.
        rapidjson::Document d;
        d.Parse(f.text.data(), f.text.size());
        if (d.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

// As the autosave writes: into the writer kept from the previous save.
void BM_write_session(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    json::PrettyWriter writer;
    // One untimed write before the loop, so every timed write starts from a writer that has
    // already held a whole session.
    write_session(writer, f.session);
    for (auto _ : state) {
        writer.clear();
        write_session(writer, f.session);
        benchmark::DoNotOptimize(writer.buffer().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_rapidjson_pretty_write(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    // Its buffer is kept between writes too, as ours is.
    rapidjson::StringBuffer buffer;
    for (auto _ : state) {
        buffer.Clear();
        // A new writer each iteration over the kept buffer, with a two-space indent.
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        rapid_write_session(writer, f.session);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

// 20,000 segments ≈ 6 MB; 200,000 ≈ 58 MB.
// Five repetitions each; the ratios use the fastest.
#define MOXTEL_SIZES(bm) \
    BENCHMARK(bm)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Repetitions(5)
// Each benchmark runs at 20,000 and 200,000 units. These become the "/20000" and "/200000"
// suffixes that main looks up.
MOXTEL_SIZES(BM_read_session);
MOXTEL_SIZES(BM_rapidjson_dom_parse);
MOXTEL_SIZES(BM_write_session);
MOXTEL_SIZES(BM_rapidjson_pretty_write);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    if (!moxtel::bench::initialize_interleaved(argc, argv, args)) return 1;
    moxtel::bench::FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // fixture() here builds any size a filtered run skipped, so both sizes still print.
    std::printf("\nRatios (baseline time / ours, fastest repetitions; sizes %zu and %zu bytes)\n",
                fixture(20000).text.size(), fixture(200000).text.size());
    // ratio(base, ours) is the baseline's time over ours, so above 1 means ours is faster. For
    // example, 120 ms over 40 ms prints "3.00x faster". A missing run gives 0 and no line.
    auto print = [&](const char* label, const std::string& base, const std::string& ours) {
        for (const std::string size : {"20000", "200000"})
            if (const double r = reporter.ratio(base + "/" + size, ours + "/" + size); r > 0)
                std::printf("%-40s %6s segments: %.2fx faster\n", label, size.c_str(), r);
    };
    print("read_session vs RapidJSON DOM parse", "BM_rapidjson_dom_parse", "BM_read_session");
    print("write_session vs RapidJSON PrettyWriter", "BM_rapidjson_pretty_write",
          "BM_write_session");

    // The cost of a byte of the large session over that of the small one: large sessions must
    // not cost more per byte for want of memory already in use.
    std::printf("\nPer-byte cost at %zu bytes over that at %zu bytes (fastest repetitions)\n",
                fixture(200000).text.size(), fixture(20000).text.size());
    // Per-byte time at the large size over per-byte time at the small size. For example, 50 ms on
    // 6 MB and 500 ms on 58 MB give (500/58)/(50/6) ≈ 1.03.
    auto per_byte = [&](const char* label, const std::string& name, double most) {
        const double small = reporter.fastest(name + "/20000"),
                     large = reporter.fastest(name + "/200000");
        // Nothing is printed when either size did not run.
        if (small <= 0 || large <= 0) return;
        const double ratio = (large / static_cast<double>(fixture(200000).text.size())) /
                             (small / static_cast<double>(fixture(20000).text.size()));
        std::printf("%-40s %.2fx (at most %.0fx)\n", label, ratio, most);
    };
    // The limit is only printed beside the ratio; the exit status does not depend on it.
    per_byte("write_session per-byte cost", "BM_write_session", 2.0);
    per_byte("read_session per-byte cost", "BM_read_session", 3.0);
    benchmark::Shutdown();
    return 0;
}
