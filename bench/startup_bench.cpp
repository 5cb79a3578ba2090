// What start-up costs before the first frame: finding the faces and building the font atlas
// (common CJK included), also from a body face of huge glyphs, and restoring a large session
// from session.json.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <imgui.h>

#include <filesystem>
#include <string>
#include <utility>

#include "app/app_state.hpp"
#include "app/fonts.hpp"
#include "engine/records/record_write.hpp"
#include "font_files.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

namespace {

using namespace moxtel;

// The faces found and the atlas built as the window does it before its first frame.
void build_window_atlas(benchmark::State& state) {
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

void BM_font_atlas(benchmark::State& state) {
    build_window_atlas(state);
}
BENCHMARK(BM_font_atlas)->Unit(benchmark::kMillisecond)->Iterations(5);

// The only installed face is named as the body face and has every character the window asks
// for at start-up (about 25,000), each glyph 7.8 times the text size, just within the limit:
// far more than the texture holds.
void BM_font_atlas_huge_glyphs(benchmark::State& state) {
    const testing_support::TempFolder temp;
    testing_support::TinyFace face;
    face.family = "DejaVu Sans";
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x0020, 0x052F}, {0x1E00, 0x26FF}, {0x3000, 0x30FF}, {0x4E00, 0x9FFF},
        {0xFB00, 0xFB4F}, {0xFF00, 0xFFEF}, {0xFFFD, 0xFFFD}};
    for (const auto& [from, to] : ranges)
        for (char32_t c = from; c <= to; ++c) face.chars.push_back(c);
    face.left = 0;
    face.bottom = 0;
    face.right = 7800;
    face.top = 7800;
    if (!platform::write_file(temp / "DejaVuSans.ttf", testing_support::tiny_face(face))) {
        state.SkipWithError("cannot write the face");
        return;
    }
    FcConfig* previous = FcConfigReference(nullptr);
    FcConfig* config = FcConfigCreate();
    const std::string setup = "<fontconfig><dir>" + temp.path().string() + "</dir><cachedir>" +
                              temp.path().string() + "</cachedir></fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(setup.c_str()), FcTrue);
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current setup holds it
    build_window_atlas(state);
    FcConfigSetCurrent(previous);
    FcConfigDestroy(previous);
}
BENCHMARK(BM_font_atlas_huge_glyphs)->Unit(benchmark::kMillisecond)->Iterations(3);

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
