// One whole headless frame of `update` on the Transcript and the Clips & retakes areas, long
// lists side by side with short ones. Both lists build only the rows in view and keep what
// they derive from the whole list (the filter's matches, the clip counts) until it changes,
// so a frame should hardly grow with the list. A keystroke in the filter finds the matches
// again: it is set against one lower-casing of every unit text. A long status's tooltip, last,
// measures only what it shows. Prints the ratios and the times at the end.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_state.hpp"
#include "app/fonts.hpp"
#include "app/transcript_area.hpp"
#include "app/ui.hpp"
#include "app/update.hpp"
#include "engine/text/unicode.hpp"
#include "fastest_runs.hpp"
#include "temp_folder.hpp"

namespace {

using moxtel::app::AppState;
using moxtel::app::Tab;
using moxtel::engine::Clip;
using moxtel::engine::Segment;

// The two transcript sizes a frame ratio is taken between: print_results divides each place's
// 100,000-unit time by its 100-unit time.
constexpr std::int64_t transcript_short = 100;
constexpr std::int64_t transcript_long = 100000;
// Clip counts of the two Clips & retakes runs; print_results divides the 20,000-clip frame time by
// the 200-clip one.
constexpr std::int64_t clips_short = 200;
constexpr std::int64_t clips_long = 20000;

// Second argument of BM_TranscriptFrame and index into place_names. Top, middle and end scroll the
// list to 0, half and all of its ScrollMax. Filtered stays at the top with "harbour" typed in the
// filter.
enum Place : std::int64_t { top = 0, middle = 1, end = 2, filtered = 3 };
// Indexed by Place in print_results, so the order must follow the enum's values 0 to 3.
const char* const place_names[] = {"top", "middle", "end", "filter typed"};

// Builds a fresh app state whose services report an executable inside the shared temporary folder.
// If new_app fails, the whole process ends with status 1 rather than letting a benchmark run
// without a state.
std::unique_ptr<AppState> make_state(const std::filesystem::path& folder) {
    moxtel::app::AppServices services;
    const std::filesystem::path program = folder / "moxtel";
    // The lambda captures the path by value, so it does not depend on this function's locals once
    // it returns.
    services.executable_path =
        [program]() -> tl::expected<std::filesystem::path, moxtel::platform::SystemError> {
        return program;
    };
    auto state = moxtel::app::new_app(std::move(services), moxtel::app::Clock::now());
    if (!state) {
        std::fprintf(stderr, "cannot start the connector's worker\n");
        std::exit(1);
    }
    // Kept behind a unique_ptr, so references handed out by the fixture getters point at a state
    // that never moves.
    return std::make_unique<AppState>(std::move(*state));
}

// 32 words, among them non-ASCII ones (Café, Ørsted, ΟΔΟΣ), so the filter's lower-casing meets
// more than ASCII. "harbour", the filter text these benchmarks type, is one of them.
const char* const sentence_words[] = {
    "the",     "harbour", "lamp",  "boats", "winter", "I",     "was",      "there",
    "and",     "we",      "could", "walk",  "across", "decks", "my",       "father",
    "never",   "learned", "to",    "swim",  "light",  "storm", "quay",     "morning",
    "village", "rope",    "hand",  "Café",  "Ørsted", "ΟΔΟΣ",  "honestly", "know",
};

// Interview-like sentences of 6 to 30 words.
std::string sentence(std::mt19937_64& rng) {
    std::string text;
    // rng() % 25 gives 0 to 24, so n runs from 6 to 30 words, each drawn uniformly from
    // sentence_words.
    for (std::size_t n = 6 + rng() % 25; n > 0; --n) {
        // A space goes before every word but the first, and a full stop after the last.
        if (!text.empty()) text += ' ';
        text += sentence_words[rng() % std::size(sentence_words)];
    }
    text += '.';
    return text;
}

// One lazily built state per size and kind, kept for the whole run, so a benchmark's setup frames
// and all its repetitions reuse the same state. All states share one temporary folder.
struct Fixtures {
    moxtel::testing_support::TempFolder folder;
    std::map<std::int64_t, std::unique_ptr<AppState>> transcripts;
    std::map<std::int64_t, std::unique_ptr<AppState>> clip_lists;
    std::map<std::int64_t, std::unique_ptr<AppState>> statuses;
};

// A function-local static: built on first use and destroyed at exit, by which time main has
// already emptied the maps.
Fixtures& fixtures() {
    static Fixtures all;
    return all;
}

// Returns the transcript state for a unit count, building it on first request. The fixed seed 11
// means every run of the program sees the same texts.
AppState& transcript_state(std::int64_t units) {
    auto& slot = fixtures().transcripts[units];
    if (!slot) {
        slot = make_state(fixtures().folder.path());
        std::mt19937_64 rng(11);
        auto& snapshot = slot->session.snapshot;
        snapshot.timeline_id = "bench";
        snapshot.fps = 24.0;
        // Units follow one another from frame 86400. Each lasts 48 to 247 frames, and the next
        // starts 4 frames after its end. For example, a unit at 86400 with a draw of 100 ends at
        // 86548, and the next starts at 86552.
        std::int64_t frame = 86400;
        for (std::int64_t i = 0; i < units; ++i) {
            Segment s;
            s.start = frame;
            s.end = frame + 48 + static_cast<std::int64_t>(rng() % 200);
            s.text = sentence(rng);
            frame = s.end + 4;
            snapshot.segments.push_back(std::move(s));
        }
        // The timeline ends where one more unit would have started.
        snapshot.end = frame;
        // The selection sits mid-list: unit 50 of 100, or 50,000 of 100,000.
        slot->selection_start = static_cast<std::size_t>(units / 2);
    }
    return *slot;
}

// Returns the clip-list state for a clip count, built on first request with the fixed seed 5.
AppState& clips_state(std::int64_t count) {
    auto& slot = fixtures().clip_lists[count];
    if (!slot) {
        slot = make_state(fixtures().folder.path());
        std::mt19937_64 rng(5);
        auto& session = slot->session;
        session.snapshot.timeline_id = "bench";
        session.snapshot.fps = 24.0;
        for (std::int64_t i = 0; i < count; ++i) {
            Clip c;
            c.id = "S_" + std::to_string(i);
            c.title = "Occurrence " + std::to_string(i + 1);
            // Clip i starts in a 500-frame slot at 86400 + 500·i, up to 399 frames into it. It
            // lasts 100 to 1,499 frames, so a long clip runs past the starts of the next ones.
            c.start = 86400 + i * 500 + static_cast<std::int64_t>(rng() % 400);
            c.end = c.start + 100 + static_cast<std::int64_t>(rng() % 1400);  // some overlap
            // About one clip in three is approved.
            c.approved = rng() % 3 == 0;
            c.status = "Choose this occurrence after preview";
            session.clips.push_back(std::move(c));
        }
        // The end lies 2,000 frames past where the last slot ends. That covers any clip, since a
        // clip reaches at most 399 + 1,499 frames into its slot.
        session.snapshot.end = 86400 + count * 500 + 2000;
        slot->selected_clip = static_cast<std::size_t>(count / 2);
    }
    return *slot;
}

// One headless frame: a fixed 1/60 s step, which NewFrame needs to be positive. Then update runs
// with the state's own clock time as input, and Render ends the frame and builds its draw data.
void frame(AppState& state) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    moxtel::app::update(state, moxtel::app::FrameInput{state.now});
    ImGui::Render();
}

// Finds the first toolkit window whose name contains part, or null when none does. A substring
// match finds a window by its id even when its full name carries more text around it.
ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string_view(window->Name).find(part) != std::string_view::npos) return window;
    return nullptr;
}

// Times one frame of the Transcript tab. Its arguments are the unit count and a Place.
void BM_TranscriptFrame(benchmark::State& bench) {
    AppState& state = transcript_state(bench.range(0));
    const auto place = static_cast<Place>(bench.range(1));
    state.tab = Tab::Transcript;
    // The state is shared by every place run of the same size, so the other places clear the
    // filter, or the filtered run's text would carry into them.
    state.transcript_filter = place == filtered ? "harbour" : "";
    // Two frames before the list is looked up: the first creates the windows, and the second lets
    // the list's ScrollMax reflect its full content.
    frame(state);
    frame(state);
    ImGuiWindow* list = window_named("##transcript_list");
    // A run without the list is marked failed and skips its loop. The reporter drops failed runs,
    // so its ratio comes out as 0.
    if (list == nullptr) {
        bench.SkipWithError("no transcript list");
        return;
    }
    // For example, with a ScrollMax.y of 10,000 pixels, middle asks for 5,000 and end for 10,000;
    // top and filtered stay at 0.
    const float scroll = place == middle ? list->ScrollMax.y * 0.5f
                         : place == end  ? list->ScrollMax.y
                                         : 0.0f;
    // SetScrollY only requests the scroll. The untimed frame after it applies the scroll, so the
    // timed frames all start from the new position.
    ImGui::SetScrollY(list, scroll);
    frame(state);
    for (auto _ : bench) frame(state);
    // Where the view stands, to show that the scroll took.
    bench.counters["first_row"] = std::floor(
        list->Scroll.y / (moxtel::app::transcript_row_height + ImGui::GetStyle().ItemSpacing.y));
}
// Two sizes times four places makes eight runs, each repeated seven times.
BENCHMARK(BM_TranscriptFrame)
    ->ArgsProduct({{transcript_short, transcript_long}, {top, middle, end, filtered}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7);

// One keystroke in the filter: the frame in which the filter text changed, alternately one
// letter longer and one letter shorter.
void BM_FilterKeystroke(benchmark::State& bench) {
    AppState& state = transcript_state(bench.range(0));
    state.tab = Tab::Transcript;
    // Starts one letter short of "harbour" and settles over two frames, so the first timed frame
    // already changes the filter.
    state.transcript_filter = "harbou";
    frame(state);
    frame(state);
    bool longer = true;
    for (auto _ : bench) {
        // The text changes on every timed frame, so no timed frame sees the same filter as the one
        // before it.
        state.transcript_filter = longer ? "harbour" : "harbou";
        longer = !longer;
        frame(state);
    }
}
// Only the long transcript is run; print_results sets it against BM_LowerCasingPass at the same
// size.
BENCHMARK(BM_FilterKeystroke)->Arg(transcript_long)->Unit(benchmark::kMillisecond)->Repetitions(7);

// The yardstick of a keystroke: every unit text lowered once, as the filter lowers them.
void BM_LowerCasingPass(benchmark::State& bench) {
    // The same 100,000-unit state, only read: no frame runs here.
    const AppState& state = transcript_state(bench.range(0));
    for (auto _ : bench) {
        for (const Segment& segment : state.session.snapshot.segments) {
            // A new lowered string per unit. DoNotOptimize on its data keeps the call from being
            // dropped.
            std::string lowered = moxtel::engine::unicode::to_lower(segment.text);
            benchmark::DoNotOptimize(lowered.data());
        }
    }
}
BENCHMARK(BM_LowerCasingPass)->Arg(transcript_long)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Times one frame of the Clips & retakes tab, after two untimed frames to let the list settle.
void BM_ClipsFrame(benchmark::State& bench) {
    AppState& state = clips_state(bench.range(0));
    state.tab = Tab::ClipsAndRetakes;
    frame(state);
    frame(state);
    for (auto _ : bench) frame(state);
}
BENCHMARK(BM_ClipsFrame)
    ->Arg(clips_short)
    ->Arg(clips_long)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7);

// A frame with the mouse over a long status, its tooltip open: the tooltip measures only the
// lines it shows, so a status of many lines should cost hardly more than one of a few hundred.
constexpr std::int64_t status_short = 300;
constexpr std::int64_t status_long = 100000;

// A state whose status holds the given number of sentences, each ending in a newline, built with
// seed 3. The Transcript tab is set here once, since BM_StatusTooltipFrame does not set a tab.
AppState& status_state(std::int64_t lines) {
    auto& slot = fixtures().statuses[lines];
    if (!slot) {
        slot = make_state(fixtures().folder.path());
        std::mt19937_64 rng(3);
        for (std::int64_t i = 0; i < lines; ++i) {
            slot->status += sentence(rng);
            slot->status += '\n';
        }
        slot->tab = Tab::Transcript;
    }
    return *slot;
}

void BM_StatusTooltipFrame(benchmark::State& bench) {
    AppState& state = status_state(bench.range(0));
    // A first frame creates the windows, so the status bar's position can be read.
    frame(state);
    const ImGuiWindow* bar = window_named("Status");
    if (bar == nullptr) {
        bench.SkipWithError("no status bar");
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Puts the mouse 4 pixels inside the bar's padding at its top-left corner.
    io.MousePos = ImVec2(bar->Pos.x + style.WindowPadding.x + 4.0f,
                         bar->Pos.y + style.WindowPadding.y + 4.0f);
    // Two untimed frames let the hover register and the tooltip open before timing starts.
    frame(state);
    frame(state);
    for (auto _ : bench) frame(state);
    // 1 when ImGui's first-level tooltip window exists and was active in the last frame, otherwise
    // 0. It shows the timed frames really had the tooltip open.
    bench.counters["tooltip"] = ImGui::FindWindowByName("##Tooltip_00") != nullptr &&
                                ImGui::FindWindowByName("##Tooltip_00")->Active;
    // Moves the mouse to ImGui's no-position value, so the hover does not carry into other
    // benchmarks that share the context.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}
BENCHMARK(BM_StatusTooltipFrame)
    ->Arg(status_short)
    ->Arg(status_long)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7);

// Builds the key the reporter stores a run under: the function, then each argument after a "/".
// For example, "BM_ClipsFrame/20000".
std::string run_name(const char* function, std::int64_t a) {
    return std::string(function) + "/" + std::to_string(a);
}

std::string run_name(const char* function, std::int64_t a, std::int64_t b) {
    return run_name(function, a) + "/" + std::to_string(b);
}

void print_results(const moxtel::bench::FastestRunReporter& reporter) {
    std::printf("\nRatios (CPU time of the fastest repetition), frame times in ms\n");
    for (const Place place : {top, middle, end, filtered}) {
        // The place goes in as its enum value, so end becomes "BM_TranscriptFrame/100000/2".
        const std::string long_run = run_name("BM_TranscriptFrame", transcript_long, place);
        const std::string short_run = run_name("BM_TranscriptFrame", transcript_short, place);
        // The reporter keeps times in each benchmark's own unit, microseconds here, so dividing by
        // 1000 prints milliseconds.
        std::printf(
            "transcript frame, %-13s %6lld / %3lld units: %5.2fx (target <= 1.5)   "
            "%.3f ms / %.3f ms\n",
            place_names[place], static_cast<long long>(transcript_long),
            static_cast<long long>(transcript_short), reporter.ratio(long_run, short_run),
            reporter.fastest(long_run) / 1000.0, reporter.fastest(short_run) / 1000.0);
    }
    const std::string keystroke = run_name("BM_FilterKeystroke", transcript_long);
    const std::string lowering = run_name("BM_LowerCasingPass", transcript_long);
    // Both of these benchmarks use milliseconds, so their times print undivided.
    std::printf(
        "filter keystroke, %lld units / lower-casing pass: %5.2fx (target <= 1.5)   "
        "%.3f ms / %.3f ms\n",
        static_cast<long long>(transcript_long), reporter.ratio(keystroke, lowering),
        reporter.fastest(keystroke), reporter.fastest(lowering));
    const std::string long_run = run_name("BM_ClipsFrame", clips_long);
    const std::string short_run = run_name("BM_ClipsFrame", clips_short);
    std::printf(
        "clips frame, %lld / %lld clips: %5.2fx (target <= 1.5)   "
        "%.3f ms / %.3f ms\n",
        static_cast<long long>(clips_long), static_cast<long long>(clips_short),
        reporter.ratio(long_run, short_run), reporter.fastest(long_run) / 1000.0,
        reporter.fastest(short_run) / 1000.0);
    const std::string long_status = run_name("BM_StatusTooltipFrame", status_long);
    const std::string short_status = run_name("BM_StatusTooltipFrame", status_short);
    std::printf(
        "status tooltip frame, %lld / %lld lines: %5.2fx (target <= 1.5)   "
        "%.3f ms / %.3f ms\n",
        static_cast<long long>(status_long), static_cast<long long>(status_short),
        reporter.ratio(long_status, short_status), reporter.fastest(long_status) / 1000.0,
        reporter.fastest(short_status) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    // Returns 1 when Google Benchmark reports arguments it does not know.
    if (!moxtel::bench::initialize_interleaved(argc, argv, args)) return 1;

    // The headless context the tests use: built-in fonts, the window's size, no ini file.
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file, so runs read no saved layout and write nothing to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 820.0f);
    // Lives on main's stack for the whole run. io.UserData points at it, so it must outlive every
    // frame.
    moxtel::app::ui::UiContext ui_context;
    ui_context.fonts = moxtel::app::load_builtin_fonts(*io.Fonts);
    io.UserData = &ui_context;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Builds the font atlas's pixel data once, before any frame, since NewFrame expects a built
    // atlas.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    moxtel::bench::FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_results(reporter);
    benchmark::Shutdown();

    // The states hold the toolkit's windows' names no longer than the context.
    fixtures().transcripts.clear();
    fixtures().clip_lists.clear();
    fixtures().statuses.clear();
    ImGui::DestroyContext();
    return 0;
}
