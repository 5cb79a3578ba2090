// One delivery request (widening, the request's value tree, its compact text) and the
// delivery manifest, each for 2,000 approved clips, against the record writer's pretty form
// of the same clips. Target: each at most twice the writer's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/delivery.hpp"
#include "engine/json/json_value.hpp"
#include "engine/records/record_write.hpp"
#include "fastest_runs.hpp"

namespace {

using namespace moxtel;

constexpr std::size_t clip_count = 2000;

struct Fixture {
    engine::Session session;
    app::DeliverySettings settings;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture f;
        engine::Snapshot& s = f.session.snapshot;
        s.timeline_id = "1f7c3e52-9a4b-4d0e-8c61-2b5a7d9e0f13";
        s.fingerprint = "086f432b2e145f2e";
        s.end = 86400 + 25 * 3600 * 4;
        for (std::size_t i = 0; i < clip_count; ++i) {
            char id[24];
            std::snprintf(id, sizeof id, "S_%016llx",
                          static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ULL);
            const auto start = 86400 + static_cast<std::int64_t>(i) * 160;
            f.session.clips.push_back(
                {id, "Occurrence " + std::to_string(i + 1) + " • take 1/3",
                 "A hook about the harvest, and the boats in the harbour", start, start + 140, true,
                 "Choose this occurrence after preview", "", i % 3 ? "Good Take" : "", "A001"});
        }
        f.session.recipe.before = 24;
        f.session.recipe.after = 24;
        f.settings = {"/media/renders/Harbour Lights",
                      "H.264 Master",
                      "title:Lower Third Clean",
                      "",
                      3.0,
                      1920,
                      1080,
                      true};
        return f;
    }();
    return f;
}

// What a delivery button does up to the request file: widen, build, write compact.
void BM_delivery_request(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const auto clips = app::widen_approved(f.session.clips, f.session.snapshot.end,
                                               f.session.recipe.before, f.session.recipe.after);
        const auto request =
            app::build_delivery_request("markers", f.session.snapshot, clips, f.settings);
        // As the connector's worker writes the request file.
        engine::json::ByteBuffer text;
        engine::json::append_compact(text, request);
        benchmark::DoNotOptimize(text.view().data());
    }
}

void BM_delivery_manifest(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::string text = app::delivery_manifest(f.session.clips);
        benchmark::DoNotOptimize(text.data());
    }
}

// Not a target: the clip trees alone, made and freed, nothing written. The part of a request
// that the value tree the connector takes costs by itself.
void BM_clip_trees_only(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        engine::json::Array trees;
        trees.reserve(f.session.clips.size());
        for (const engine::Clip& clip : f.session.clips)
            trees.push_back(engine::make_clip_tree(clip));
        benchmark::DoNotOptimize(trees.data());
    }
}

// The baseline: the record writer's pretty form of the same clips.
void BM_pretty_clips(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::string text = engine::clip_list_to_json(f.session.clips);
        benchmark::DoNotOptimize(text.data());
    }
}

BENCHMARK(BM_delivery_request)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_delivery_manifest)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_clip_trees_only)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_pretty_clips)->Unit(benchmark::kMicrosecond)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    if (!moxtel::bench::initialize_interleaved(argc, argv, args)) return 1;
    moxtel::bench::FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime over the pretty clip writer's, %zu approved clips (target: at most 2.00)\n",
                clip_count);
    for (const char* name : {"BM_delivery_request", "BM_delivery_manifest", "BM_clip_trees_only"})
        if (const double r = reporter.ratio(name, "BM_pretty_clips"); r > 0)
            std::printf("%-24s %.2f\n", name, r);
    benchmark::Shutdown();
    return 0;
}
