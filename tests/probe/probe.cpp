#include "probe.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/json/json_write.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"

namespace moxtel::probe {

namespace {
const Op* find_op(std::string_view name) {
    for (auto ops : {json_ops(), search_ops(), import_ops(), bridge_ops()})
        for (const Op& op : ops)
            if (op.name == name) return &op;
    return nullptr;
}
}  // namespace

ProbeOutput run_probe(const Args& args, std::string_view input) {
    ProbeOutput result;
    if (args.empty()) {
        result.exit_code = 2;
        result.err = "usage: moxtel_probe OP [ARGS...]\n";
        return result;
    }
    const Op* op = find_op(args[0]);
    const Args rest(args.begin() + 1, args.end());
    if (op == nullptr || rest.size() < op->min_args || rest.size() > op->max_args) {
        result.exit_code = 2;
        result.err = "usage: moxtel_probe OP [ARGS...]: unknown operation or wrong arguments\n";
        return result;
    }
    result.out = op->run(rest, input);
    result.out.push_back('\n');
    return result;
}

std::string clips_form(const std::vector<engine::Clip>& clips) {
    return engine::clip_list_to_json(clips);
}

std::string segments_form(const std::vector<engine::Segment>& segments) {
    engine::json::PrettyWriter w;
    w.begin_array();
    for (const engine::Segment& s : segments) {
        w.element();
        engine::write_segment(w, s);
    }
    w.end_array();
    return w.take();
}

tl::expected<engine::Snapshot, std::string> load_snapshot_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return tl::unexpected("cannot read " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto snapshot = engine::read_document<engine::Snapshot>(bytes);
    if (!snapshot) return tl::unexpected(snapshot.error().text());
    return std::move(*snapshot);
}

double parse_double_arg(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

std::string error_line(std::string_view text) {
    return "error: " + std::string(text);
}

}  // namespace moxtel::probe
