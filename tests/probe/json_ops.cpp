// Operations on the records' JSON forms: read, tree, snapshot-tree.
#include "engine/json/json_parse.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "engine/records/tree_read.hpp"
#include "probe.hpp"

namespace moxtel::probe {

namespace {
template <class T, class W>
std::string read_and_write(std::string_view input, W write) {
    auto record = engine::read_document<T>(input);
    if (!record) return error_line(record.error().text());
    engine::json::PrettyWriter w;
    write(w, *record);
    return w.take();
}

void write_selections(engine::json::PrettyWriter& w, const std::vector<engine::Selection>& list) {
    w.begin_array();
    for (const engine::Selection& s : list) {
        w.element();
        w.begin_object();
        for (auto [key, value] :
             {std::pair<std::string_view, const std::string*>{"title", &s.title},
              {"hook", &s.hook},
              {"start_id", &s.start_id},
              {"end_id", &s.end_id},
              {"translation", &s.translation},
              {"take_status", &s.take_status},
              {"reel", &s.reel}}) {
            w.key(key);
            w.value(std::string_view(*value));
        }
        w.end_object();
    }
    w.end_array();
}

std::string read_op(const Args& args, std::string_view input) {
    const std::string& kind = args[0];
    if (kind == "session") return read_and_write<engine::Session>(input, engine::write_session);
    if (kind == "recipe") return read_and_write<engine::Recipe>(input, engine::write_recipe);
    if (kind == "snapshot") return read_and_write<engine::Snapshot>(input, engine::write_snapshot);
    if (kind == "segment") return read_and_write<engine::Segment>(input, engine::write_segment);
    if (kind == "asset") return read_and_write<engine::Asset>(input, engine::write_asset);
    if (kind == "clip") return read_and_write<engine::Clip>(input, engine::write_clip);
    if (kind == "selections")
        return read_and_write<std::vector<engine::Selection>>(input, write_selections);
    return error_line("unknown record: " + kind);
}

std::string tree_op(const Args&, std::string_view input) {
    auto tree = engine::json::parse_value_tree(input);
    if (!tree) return error_line(tree.error().text());
    return engine::json::write_compact(*tree);
}

std::string snapshot_tree_op(const Args&, std::string_view input) {
    auto tree = engine::json::parse_value_tree(input);
    if (!tree) return error_line(tree.error().text());
    const engine::json::Value* member = tree->member("snapshot");
    auto snapshot = engine::read_snapshot_tree(member ? *member : engine::json::Value());
    if (!snapshot) return error_line(snapshot.error());
    return engine::snapshot_to_json(*snapshot);
}

constexpr Op ops[] = {
    {"read", 1, 1, read_op},
    {"tree", 0, 0, tree_op},
    {"snapshot-tree", 0, 0, snapshot_tree_op},
};
}  // namespace

std::span<const Op> json_ops() {
    return ops;
}

}  // namespace moxtel::probe
