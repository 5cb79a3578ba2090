/*
 * Serializes engine records to pretty-printed JSON in object form, writing every field, optional
 * ones included, under the keys and in the order the record shapes list. The write_* functions
 * append to a caller's PrettyWriter, so they nest: write_session calls write_snapshot,
 * write_clip_list and write_recipe, and write_snapshot calls write_segment and write_asset for its
 * arrays. The *_to_json wrappers give each write a fresh writer and return its text.
 * make_clip_tree instead builds a json::Value for one clip, with members in alphabetical key
 * order.
 */
#include "engine/record_write.hpp"

namespace moxtel::engine {

using json::PrettyWriter;

namespace {
template <class T>
void field(PrettyWriter& w, std::string_view key, const T& value) {
    w.key(key);
    w.value(value);
}
}  // namespace

void write_segment(PrettyWriter& w, const Segment& s) {
    w.begin_object();
    field(w, "id", s.id);
    field(w, "start", s.start);
    field(w, "end", s.end);
    field(w, "text", s.text);
    field(w, "speaker", s.speaker);
    field(w, "source", s.source);
    field(w, "estimated", s.estimated);
    w.end_object();
}

void write_asset(PrettyWriter& w, const Asset& a) {
    w.begin_object();
    field(w, "id", a.id);
    field(w, "name", a.name);
    w.end_object();
}

void write_snapshot(PrettyWriter& w, const Snapshot& s) {
    w.begin_object();
    field(w, "project", s.project);
    field(w, "timeline", s.timeline);
    field(w, "timeline_id", s.timeline_id);
    field(w, "start", s.start);
    field(w, "end", s.end);
    field(w, "fps", s.fps);
    field(w, "drop_frame", s.drop_frame);
    // Each array element is preceded by w.element(); an empty list still writes an empty array, so
    // the key is present in every output.
    w.key("segments");
    w.begin_array();
    for (const Segment& seg : s.segments) {
        w.element();
        write_segment(w, seg);
    }
    w.end_array();
    w.key("presets");
    w.begin_array();
    for (const std::string& p : s.presets) {
        w.element();
        w.value(p);
    }
    w.end_array();
    field(w, "fingerprint", s.fingerprint);
    w.key("assets");
    w.begin_array();
    for (const Asset& a : s.assets) {
        w.element();
        write_asset(w, a);
    }
    w.end_array();
    w.end_object();
}

void write_clip(PrettyWriter& w, const Clip& c) {
    w.begin_object();
    field(w, "id", c.id);
    field(w, "title", c.title);
    field(w, "hook", c.hook);
    field(w, "start", c.start);
    field(w, "end", c.end);
    field(w, "approved", c.approved);
    field(w, "status", c.status);
    field(w, "translation", c.translation);
    field(w, "take_status", c.take_status);
    field(w, "reel", c.reel);
    w.end_object();
}

// Serves both as the clips member of a session and alone for a top-level clip list, the shape
// read_document<std::vector<Clip>> reads back.
void write_clip_list(PrettyWriter& w, const std::vector<Clip>& clips) {
    w.begin_array();
    for (const Clip& c : clips) {
        w.element();
        write_clip(w, c);
    }
    w.end_array();
}

void write_recipe(PrettyWriter& w, const Recipe& r) {
    w.begin_object();
    field(w, "folder", r.folder);
    field(w, "preset", r.preset);
    field(w, "title_asset", r.title_asset);
    field(w, "effect_asset", r.effect_asset);
    field(w, "hook_seconds", r.hook_seconds);
    field(w, "before", r.before);
    field(w, "after", r.after);
    field(w, "prefix", r.prefix);
    field(w, "suffix", r.suffix);
    field(w, "width", r.width);
    field(w, "height", r.height);
    field(w, "smart_reframe", r.smart_reframe);
    field(w, "prompt_mode", r.prompt_mode);
    w.end_object();
}

// Nested records follow their key directly, without the field helper. recipe is written every
// time, although the reader treats it as optional.
void write_session(PrettyWriter& w, const Session& s) {
    w.begin_object();
    w.key("snapshot");
    write_snapshot(w, s.snapshot);
    w.key("clips");
    write_clip_list(w, s.clips);
    w.key("recipe");
    write_recipe(w, s.recipe);
    w.end_object();
}

namespace {
template <class T, class F>
std::string to_json(const T& record, F write) {
    PrettyWriter w;
    write(w, record);
    return w.take();
}
}  // namespace

std::string session_to_json(const Session& s) { return to_json(s, write_session); }
std::string recipe_to_json(const Recipe& r) { return to_json(r, write_recipe); }
std::string snapshot_to_json(const Snapshot& s) { return to_json(s, write_snapshot); }
std::string segment_to_json(const Segment& s) { return to_json(s, write_segment); }
std::string asset_to_json(const Asset& a) { return to_json(a, write_asset); }
std::string clip_to_json(const Clip& c) { return to_json(c, write_clip); }
std::string clip_list_to_json(const std::vector<Clip>& c) { return to_json(c, write_clip_list); }

// Copies the clip and hands the copy to the rvalue overload, so the caller's clip is left
// unchanged.
json::Value make_clip_tree(const Clip& c) {
    return make_clip_tree(Clip(c));
}

// Moves each text member out of c, leaving it moved-from; approved, start and end are copied. The
// reserve matches the ten members pushed.
json::Value make_clip_tree(Clip&& c) {
    // Members listed in key order, so the object takes them without reordering.
    std::vector<json::Member> members;
    members.reserve(10);
    members.push_back({"approved", c.approved});
    members.push_back({"end", c.end});
    members.push_back({"hook", std::move(c.hook)});
    members.push_back({"id", std::move(c.id)});
    members.push_back({"reel", std::move(c.reel)});
    members.push_back({"start", c.start});
    members.push_back({"status", std::move(c.status)});
    members.push_back({"take_status", std::move(c.take_status)});
    members.push_back({"title", std::move(c.title)});
    members.push_back({"translation", std::move(c.translation)});
    return json::Object::from_members(std::move(members));
}

}  // namespace moxtel::engine
