// Operations on the times and the four importers: timecode, cue-time, import-json, legacy,
// blocks, subtitles, prompt.
#include <charconv>

#include "engine/imports/selection_import.hpp"
#include "engine/imports/subtitles.hpp"
#include "engine/imports/text_import.hpp"
#include "engine/imports/timecode.hpp"
#include "engine/json/json_write.hpp"
#include "probe.hpp"

namespace moxtel::probe {

namespace {

template <class Result>
std::string clips_or_error(const Result& result) {
    if (!result) return error_line(result.error());
    return clips_form(*result);
}

std::string timecode_op(const Args& args, std::string_view) {
    const auto frame = engine::parse_timecode(args[0], parse_double_arg(args[1]));
    if (!frame) return error_line(frame.error());
    return std::to_string(*frame);
}

std::string cue_time_op(const Args& args, std::string_view) {
    const auto seconds = engine::parse_cue_time(args[0]);
    return seconds ? engine::json::format_double(*seconds) : "none";
}

std::string import_json_op(const Args& args, std::string_view input) {
    const auto snapshot = load_snapshot_file(args[0]);
    if (!snapshot) return error_line(snapshot.error());
    return clips_or_error(engine::import_selection_json(input, *snapshot));
}

std::string legacy_op(const Args& args, std::string_view input) {
    const auto snapshot = load_snapshot_file(args[1]);
    if (!snapshot) return error_line(snapshot.error());
    return clips_or_error(
        engine::parse_legacy_selections(input, *snapshot, parse_double_arg(args[0])));
}

std::string blocks_op(const Args& args, std::string_view input) {
    const auto snapshot = load_snapshot_file(args[0]);
    if (!snapshot) return error_line(snapshot.error());
    return clips_or_error(engine::parse_timed_blocks(input, *snapshot));
}

std::string subtitles_op(const Args& args, std::string_view input) {
    const auto units = engine::parse_subtitle_cues(input, parse_double_arg(args[0]), args[1]);
    if (!units) return error_line(units.error());
    return segments_form(*units);
}

std::string prompt_op(const Args& args, std::string_view) {
    std::uint64_t count = 0;
    const std::string& text = args[0];
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return error_line("COUNT is not an unsigned integer: " + text);
    const auto snapshot = load_snapshot_file(args[1]);
    if (!snapshot) return error_line(snapshot.error());
    return engine::build_id_prompt(*snapshot, count);
}

constexpr Op ops[] = {
    {"timecode", 2, 2, timecode_op},       {"cue-time", 1, 1, cue_time_op},
    {"import-json", 1, 1, import_json_op}, {"legacy", 2, 2, legacy_op},
    {"blocks", 1, 1, blocks_op},           {"subtitles", 2, 2, subtitles_op},
    {"prompt", 2, 2, prompt_op},
};

}  // namespace

std::span<const Op> import_ops() {
    return ops;
}

}  // namespace moxtel::probe
