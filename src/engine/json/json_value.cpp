/*
 * Implements the sorted-member Object with binary-search lookup, and the compact writer for Value
 * trees. Members stay in strictly ascending key order; find and insert_or_assign rely on this, and
 * it also makes compact output list keys in byte order. The compact path first reserves an
 * estimated size in a ByteBuffer and then writes recursively through the append helpers of
 * json_write.
 */
#include "engine/json/json_value.hpp"

#include <algorithm>

#include "engine/json/json_write.hpp"

namespace moxtel::engine::json {

namespace {
// Binary search by the byte order of keys. It is valid only while the members are sorted, which
// every Object operation here keeps.
auto lower_bound_key(auto& members, std::string_view key) {
    return std::lower_bound(
        members.begin(), members.end(), key,
        [](const Member& m, std::string_view k) { return std::string_view(m.key).compare(k) < 0; });
}
}  // namespace

const Value* Object::find(std::string_view key) const {
    auto it = lower_bound_key(members_, key);
    // The returned pointer points into members_, and a later insert_or_assign that adds a key
    // invalidates it.
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
    auto it = lower_bound_key(members_, key);
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

void Object::insert_or_assign(std::string key, Value value) {
    auto it = lower_bound_key(members_, key);
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
        return;
    }
    // Inserting at the lower bound keeps the order; the members after it move up by one.
    members_.insert(it, Member{std::move(key), std::move(value)});
}

Object Object::from_members(std::vector<Member> members) {
    Object obj;
    // Members already in strictly ascending key order (the writers' own trees) are taken as
    // they are, without sorting or moving them again.
    const auto out_of_order = std::adjacent_find(
        members.begin(), members.end(),
        [](const Member& a, const Member& b) { return a.key.compare(b.key) >= 0; });
    if (out_of_order == members.end()) {
        obj.members_ = std::move(members);
        return obj;
    }
    // Stable, so among equal keys the later one stays last; keep that one.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key.compare(b.key) < 0; });
    obj.members_.reserve(members.size());
    // Example: keys b, a, b with values 1, 2, 3 sort stably to a:2, b:1, b:3, and this loop folds
    // them into a:2, b:3.
    for (auto& m : members) {
        if (!obj.members_.empty() && obj.members_.back().key == m.key)
            obj.members_.back().value = std::move(m.value);
        else
            obj.members_.push_back(std::move(m));
    }
    return obj;
}

// Members are sorted and unique, so comparing the vectors compares content whatever order the
// members were given in.
bool Object::operator==(const Object& other) const {
    return members_ == other.members_;
}

const Value* Value::member(std::string_view key) const {
    const Object* obj = if_object();
    return obj ? obj->find(key) : nullptr;
}

namespace {

// room(1) hands out a pointer to free space without changing the size; advance_to commits the
// byte.
void put(ByteBuffer& out, char c) {
    char* at = out.room(1);
    *at = c;
    out.advance_to(at + 1);
}

// The compact length when no text needs escapes (numbers counted at their longest): reserved
// up front, so that a large request is written without growing the buffer.
std::size_t compact_size_hint(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::string:
            return value.if_string()->size() + 2;
        case Value::Kind::array: {
            std::size_t n = 2;
            // The + 1 per element covers its comma, which is one byte more than the commas
            // actually written.
            for (const Value& v : *value.if_array()) n += compact_size_hint(v) + 1;
            return n;
        }
        case Value::Kind::object: {
            std::size_t n = 2;
            for (const Member& m : *value.if_object())
                n += m.key.size() + 4 + compact_size_hint(m.value);
            return n;
        }
        case Value::Kind::raw:
            return std::get<RawJson>(value.data).text().size();
        default:
            // null, booleans and integers fit in 24 bytes. A hint that falls short only means that
            // a later room() call grows the buffer.
            return 24;
    }
}

// Written through the raw-pointer buffer, as the pretty writer does.
void write_compact_to(ByteBuffer& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null:
            out.append("null");
            break;
        case Value::Kind::boolean:
            out.append(*value.if_bool() ? "true" : "false");
            break;
        case Value::Kind::uint:
            append_uint(out, *value.if_uint());
            break;
        case Value::Kind::int_:
            append_int(out, *value.if_int());
            break;
        case Value::Kind::dbl:
            append_double(out, *value.if_double());
            break;
        case Value::Kind::string:
            append_string(out, *value.if_string());
            break;
        case Value::Kind::array: {
            put(out, '[');
            bool first = true;
            for (const Value& v : *value.if_array()) {
                if (!first) put(out, ',');
                first = false;
                write_compact_to(out, v);
            }
            put(out, ']');
            break;
        }
        case Value::Kind::object: {
            put(out, '{');
            bool first = true;
            // Members come out in their stored order, which is ascending by key.
            for (const Member& m : *value.if_object()) {
                if (!first) put(out, ',');
                first = false;
                append_string(out, m.key);
                put(out, ':');
                write_compact_to(out, m.value);
            }
            put(out, '}');
            break;
        }
        case Value::Kind::raw:
            out.append(std::get<RawJson>(value.data).text());
            break;
    }
}

std::string compact_text(const Value& value) {
    ByteBuffer buffer;
    buffer.room(compact_size_hint(value));
    write_compact_to(buffer, value);
    return std::string(buffer.view());
}

}  // namespace

void append_compact(ByteBuffer& out, const Value& value) {
    out.room(compact_size_hint(value));
    write_compact_to(out, value);
}

void append_compact(std::string& out, const Value& value) {
    // Goes through a temporary ByteBuffer and copies the finished text onto out.
    out += compact_text(value);
}

std::string write_compact(const Value& value) {
    return compact_text(value);
}

}  // namespace moxtel::engine::json
