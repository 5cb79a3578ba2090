/*
 * Turns records into pretty JSON by walking each record's RecordShape table: write_record emits
 * each field's key and hands the member to the write_value overload its type selects, which
 * recurses into nested records and lists. The public write_* functions feed a caller's writer, and
 * the *_to_json functions run them on a fresh writer and return its text. The clip tree and the
 * compact clip text are built by hand, not from the table, so a change to Clip's fields has to be
 * made in both of them as well.
 */
#include "engine/records/record_write.hpp"

#include <string>
#include <type_traits>

#include "engine/records/record_shapes.hpp"

namespace moxtel::engine {

using json::PrettyWriter;

namespace {

// Declared ahead because write_value for records and write_record call each other.
template <class T>
void write_record(PrettyWriter& w, const T& record);

// A field's value, by the type of its member.
void write_value(PrettyWriter& w, const std::string& text) {
    w.value(std::string_view(text));
}
// Also takes bool, double and the unsigned widths of Recipe, such as width and prompt_mode.
template <class T>
requires std::is_arithmetic_v<T>
void write_value(PrettyWriter& w, T number_or_bool) {
    w.value(number_or_bool);
}
template <class T>
requires is_record<T>
void write_value(PrettyWriter& w, const T& record) {
    write_record(w, record);
}
// Serves lists of texts such as presets and lists of records alike; an empty list gives just the
// opening and closing of the array.
template <class T>
void write_value(PrettyWriter& w, const std::vector<T>& list) {
    w.begin_array();
    for (const T& element : list) {
        w.element();
        write_value(w, element);
    }
    w.end_array();
}

template <class T>
void write_record(PrettyWriter& w, const T& record) {
    w.begin_object();
    // Keys come out in declaration order, because for_each_field visits the table left to right.
    for_each_field<T>([&](const auto& field) {
        w.key(field.key);
        write_value(w, record.*(field.member));
    });
    w.end_object();
}

}  // namespace

void write_segment(PrettyWriter& w, const Segment& s) {
    write_record(w, s);
}
void write_asset(PrettyWriter& w, const Asset& a) {
    write_record(w, a);
}
void write_snapshot(PrettyWriter& w, const Snapshot& s) {
    write_record(w, s);
}
void write_clip(PrettyWriter& w, const Clip& c) {
    write_record(w, c);
}
void write_clip_list(PrettyWriter& w, const std::vector<Clip>& clips) {
    write_value(w, clips);
}
void write_recipe(PrettyWriter& w, const Recipe& r) {
    write_record(w, r);
}
void write_session(PrettyWriter& w, const Session& s) {
    write_record(w, s);
}

namespace {
// F is one of the write_* functions above, passed as a pointer.
template <class T, class F>
std::string to_json(const T& record, F write) {
    PrettyWriter w;
    write(w, record);
    return w.take();
}
}  // namespace

std::string session_to_json(const Session& s) {
    return to_json(s, write_session);
}
std::string recipe_to_json(const Recipe& r) {
    return to_json(r, write_recipe);
}
std::string snapshot_to_json(const Snapshot& s) {
    return to_json(s, write_snapshot);
}
std::string segment_to_json(const Segment& s) {
    return to_json(s, write_segment);
}
std::string asset_to_json(const Asset& a) {
    return to_json(a, write_asset);
}
std::string clip_to_json(const Clip& c) {
    return to_json(c, write_clip);
}
std::string clip_list_to_json(const std::vector<Clip>& c) {
    return to_json(c, write_clip_list);
}

// Copies the clip once and reuses the moving overload.
json::Value make_clip_tree(const Clip& c) {
    return make_clip_tree(Clip(c));
}

json::Value make_clip_tree(Clip&& c) {
    // Members listed in key order, so the object takes them without reordering.
    std::vector<json::Member> members;
    // Ten members, one per Clip field; the order below is the byte order of the keys, so start
    // comes before status and take_status before title. The scalars are copied and the texts moved
    // out of c.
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

void append_clip_compact(json::ByteBuffer& out, const Clip& c, std::int64_t start,
                         std::int64_t end) {
    // Keys in byte order, as the tree keeps them.
    out.append(c.approved ? R"({"approved":true,"end":)" : R"({"approved":false,"end":)");
    json::append_int(out, end);
    out.append(R"(,"hook":)");
    json::append_string(out, c.hook);
    out.append(R"(,"id":)");
    json::append_string(out, c.id);
    out.append(R"(,"reel":)");
    json::append_string(out, c.reel);
    out.append(R"(,"start":)");
    json::append_int(out, start);
    out.append(R"(,"status":)");
    json::append_string(out, c.status);
    out.append(R"(,"take_status":)");
    json::append_string(out, c.take_status);
    out.append(R"(,"title":)");
    json::append_string(out, c.title);
    out.append(R"(,"translation":)");
    json::append_string(out, c.translation);
    out.append("}");
}

}  // namespace moxtel::engine
