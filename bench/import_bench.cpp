// The importers on large pastes and subtitle files: the time per byte or per cue must stay
// flat as the input grows (the fitted complexity should read N, not N^2).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/imports/selection_import.hpp"
#include "engine/imports/subtitles.hpp"
#include "engine/imports/text_import.hpp"
#include "engine/imports/timecode.hpp"

using namespace moxtel::engine;

namespace {

// The last two decimal digits of a non-negative v, zero-padded: 7 gives "07", and 125 gives "25".
std::string two_digits(std::int64_t v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

// Cue i runs from 2i s + 250 ms to 2i + 1 s + 750 ms, with CRLF line ends and an italic second
// line. For example, i = 30 gives 00:01:00,250 --> 00:01:01,750.
std::string srt_file(std::int64_t cues) {
    std::string text;
    // Reserves about 80 bytes per cue, so building the file does not keep reallocating.
    text.reserve(static_cast<std::size_t>(cues) * 80);
    for (std::int64_t i = 0; i < cues; ++i) {
        const std::int64_t s = i * 2;
        text += std::to_string(i + 1) + "\r\n";
        text += two_digits(s / 3600) + ":" + two_digits(s / 60 % 60) + ":" + two_digits(s % 60) +
                ",250 --> ";
        text += two_digits(s / 3600) + ":" + two_digits(s / 60 % 60) + ":" +
                two_digits(s % 60 + 1) + ",750\r\n";
        text += "Line one of cue\r\n<i>and line two</i>\r\n\r\n";
    }
    return text;
}

// Each block holds a name, reel, id, start and end 12 frames apart in the same second, a phrase
// and a status, with a blank line between blocks. Timecodes repeat every 3,000 blocks: s = i %
// 3000 gives minutes 0 to 49.
std::string blocks_text(std::int64_t blocks) {
    std::string text;
    for (std::int64_t i = 0; i < blocks; ++i) {
        const std::int64_t s = i % 3000;
        text += "BLOCK_" + std::to_string(i) + "\nREEL: A00" + std::to_string(i % 9) + "\nSEN: S" +
                std::to_string(i) + "\nSTART: 00:" + two_digits(s / 60) + ":" + two_digits(s % 60) +
                ":00\nEND: 00:" + two_digits(s / 60) + ":" + two_digits(s % 60) +
                ":12\nPHRASE: a hook line\nSTATUS: Good Take\n\n";
    }
    return text;
}

void Subtitles(benchmark::State& state) {
    // The file is built once, outside the timed loop.
    const std::string text = srt_file(state.range(0));
    for (auto _ : state) {
        auto units = parse_subtitle_cues(text, 25.0, "/media/long.srt");
        benchmark::DoNotOptimize(units);
    }
    // N is the cue count, so Complexity() fits the time against cues.
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Four sizes: 16,384, 65,536, 262,144 and 1,048,576 cues.
BENCHMARK(Subtitles)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// One cue whose text runs on for the whole file: the joining must not be quadratic.
void SubtitleOneLongCue(benchmark::State& state) {
    // One timing line with no index before it, followed by N text lines, all under that one cue.
    std::string text = "00:00:01,000 --> 00:00:02,000\n";
    for (std::int64_t i = 0; i < state.range(0); ++i) text += "word and more words\n";
    for (auto _ : state) {
        auto units = parse_subtitle_cues(text, 25.0, "s");
        benchmark::DoNotOptimize(units);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SubtitleOneLongCue)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Parses N generated blocks against a snapshot that has no units.
void TimedBlocks(benchmark::State& state) {
    Snapshot snapshot;
    snapshot.timeline_id = "tl";
    snapshot.fps = 25.0;
    const std::string text = blocks_text(state.range(0));
    for (auto _ : state) {
        auto clips = parse_timed_blocks(text, snapshot);
        benchmark::DoNotOptimize(clips);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// 4,096 to 262,144 blocks, in steps of four.
BENCHMARK(TimedBlocks)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A 50 MB paste of notes: every line is read once, none of it yields a clip.
void LegacyNotes(benchmark::State& state) {
    std::string text;
    // Repeats a three-line note until the text holds at least N bytes, so the final size is under
    // N plus one note.
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += "TITLE: Some take title\nHOOK: a hook\nnotes about the take, in prose\n";
    // One START line whose value is no time, after all the notes.
    text += "START: never\n";
    const Snapshot snapshot;
    for (auto _ : state) {
        auto clips = parse_legacy_selections(text, snapshot, 60.0);
        benchmark::DoNotOptimize(clips);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// 1, 4, 16 and 50 MiB: Range stops at its limit after 16 MiB. Here N is bytes, not lines.
BENCHMARK(LegacyNotes)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 50 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void SelectionJson(benchmark::State& state) {
    Snapshot snapshot;
    snapshot.timeline_id = "tl";
    // 20,000 units, S_0 to S_19999, each 50 frames long, back to back.
    for (std::int64_t i = 0; i < 20000; ++i) {
        Segment s;
        s.id = "S_" + std::to_string(i);
        s.start = i * 50;
        s.end = s.start + 50;
        snapshot.segments.push_back(s);
    }
    std::string text = "[";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // Selection i runs from unit a = i % 19990 to unit a + 9, so every end id exists, at most
        // S_19998. For example, i = 20000 gives S_10 to S_19.
        const std::int64_t a = i % 19990;
        text += (i ? ",\n" : "") + std::string(R"({"title":"Clip )") + std::to_string(i) +
                R"(","hook":"h","start_id":"S_)" + std::to_string(a) + R"(","end_id":"S_)" +
                std::to_string(a + 9) + R"(","reason":"because"})";
    }
    text += "]";
    for (auto _ : state) {
        auto clips = import_selection_json(text, snapshot);
        benchmark::DoNotOptimize(clips);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// 1,024 to 65,536 selections, in steps of four.
BENCHMARK(SelectionJson)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

// The stock main: no interleaving and no ratio table, only each benchmark's times and its fitted
// complexity.
BENCHMARK_MAIN();
