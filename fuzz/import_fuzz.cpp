// Any text in any importer gives clips (or units) or exactly one message; the time parsers
// give a value or a failure. The first byte picks the frame rate so drop-frame is reached.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/imports/selection_import.hpp"
#include "engine/imports/subtitles.hpp"
#include "engine/imports/text_import.hpp"
#include "engine/imports/timecode.hpp"

using namespace moxtel::engine;

namespace {

Snapshot fixture(double fps) {
    Snapshot snapshot;
    snapshot.timeline_id = "tl";
    snapshot.fps = fps;
    const char* texts[] = {"So here we go.", "Thank you!", "so HERE we go, thank you",
                           "\xC4\xB0stanbul \xCE\xA3\xCE\xB1", "thank you"};
    std::int64_t frame = 0;
    for (const char* text : texts) {
        Segment s;
        s.id = "S_" + std::to_string(frame);
        s.start = frame;
        s.end = frame += 50;
        s.text = text;
        s.source = frame > 200 ? "b" : "a";
        snapshot.segments.push_back(s);
    }
    return snapshot;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

template <class Result>
void check_import(const Result& result) {
    check(result ? !result->empty() : !result.error().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr double rates[] = {
        25.0, 29.97, 59.94, 30.0, 0.0, 1e300, std::numeric_limits<double>::quiet_NaN(), 23.976};
    const double fps = size > 0 ? rates[data[0] % 8] : 25.0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Snapshot snapshot = fixture(fps);

    if (auto frame = parse_timecode(input, fps); !frame) check(!frame.error().empty());
    (void)parse_cue_time(input);

    if (auto clips = import_selection_json(input, snapshot); !clips) check(!clips.error().empty());
    check_import(parse_legacy_selections(input, snapshot, 30.0));
    check_import(parse_timed_blocks(input, snapshot));
    auto units = parse_subtitle_cues(input, fps, "source");
    check_import(units);
    if (units) {
        Snapshot imported;
        imported.segments = std::move(*units);
        (void)build_id_prompt(imported, 5);
    }
    return 0;
}
