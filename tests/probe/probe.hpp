// moxtel_probe: one engine operation per run, stdin in, exact bytes out. The operations live
// in a library so the golden tests can run them in-process too.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/records/records.hpp"

namespace moxtel::probe {

using Args = std::vector<std::string>;

struct Op {
    std::string_view name;
    std::size_t min_args;
    std::size_t max_args;
    // Returns what is printed before the final line feed. Failures of the operation are
    // printed as "error: <text>" and still exit 0.
    std::string (*run)(const Args& args, std::string_view input);
};

std::span<const Op> json_ops();    // read, tree, snapshot-tree
std::span<const Op> search_ops();  // id, words, matches, occurrences, overlaps
std::span<const Op>
import_ops();  // timecode, cue-time, import-json, legacy, blocks, subtitles, prompt
std::span<const Op> bridge_ops();  // bridge

struct ProbeOutput {
    int exit_code = 0;
    std::string out;  // stdout bytes, final line feed included
    std::string err;  // stderr bytes (usage errors)
};

// `args` starts with the operation's name.
ProbeOutput run_probe(const Args& args, std::string_view input);

// Shared by the operations.
std::string clips_form(const std::vector<engine::Clip>& clips);
std::string segments_form(const std::vector<engine::Segment>& segments);
tl::expected<engine::Snapshot, std::string> load_snapshot_file(const std::string& path);
double parse_double_arg(const std::string& text);
std::string error_line(std::string_view text);

}  // namespace moxtel::probe
