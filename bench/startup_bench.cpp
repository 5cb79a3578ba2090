// What start-up costs before the first frame: finding the faces and building the font atlas
// (common CJK included), and restoring a large session from session.json.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <filesystem>

#include "app/app_state.hpp"
#include "app/fonts.hpp"
#include "engine/records/record_write.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

namespace {

using namespace moxtel;

void BM_font_atlas(benchmark::State& state) {
    for (auto _ : state) {
        ImGui::CreateContext();
        app::FontLibrary library;
        app::ui::GlyphRequests glyphs;
        library.build(*ImGui::GetIO().Fonts, glyphs);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // The texture the renderer uploads.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        benchmark::DoNotOptimize(pixels);
        state.counters["texture_mib"] = static_cast<double>(width) * height * 4 / (1024.0 * 1024.0);
        int glyphs_total = 0;
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) glyphs_total += font->Glyphs.Size;
        state.counters["glyphs"] = glyphs_total;
        ImGui::DestroyContext();
    }
}
BENCHMARK(BM_font_atlas)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_restore_session(benchmark::State& state) {
    const testing_support::TempFolder temp;
    const std::filesystem::path folder = temp.path();
    engine::Session session;
    session.snapshot.timeline_id = "bench";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        engine::Segment segment;
        segment.id = "S_0123456789abcdef";
        segment.start = i * 50;
        segment.end = i * 50 + 48;
        segment.text = "A transcript unit of ordinary length, said by one of the speakers.";
        segment.speaker = "Speaker";
        segment.source = "A001_C004.mov";
        session.snapshot.segments.push_back(std::move(segment));
    }
    (void)platform::write_file(folder / "session.json", engine::session_to_json(session));
    app::AppServices services;
    services.executable_path =
        [folder]() -> tl::expected<std::filesystem::path, platform::SystemError> {
        return folder / "moxtel";
    };
    for (auto _ : state) {
        auto app = app::new_app(services, app::Clock::now());
        benchmark::DoNotOptimize(app->session.snapshot.segments.data());
    }
}
BENCHMARK(BM_restore_session)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
