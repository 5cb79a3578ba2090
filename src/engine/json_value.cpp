/*
 * Keeps each Object's members in a vector sorted by key bytes. Lookup and insertion therefore use
 * a binary search, and compact writing puts out keys in sorted order without sorting them.
 * from_members builds that order once from unsorted input, and append_compact walks a Value
 * recursively to write it with no whitespace.
 */
#include "engine/json_value.hpp"

#include <algorithm>

#include "engine/json_write.hpp"

namespace moxtel::engine::json {

namespace {
// Binary search for the first member whose key is not below key. It is generic so one body serves
// both the const and the mutable member vectors. Comparing as string_view gives the byte order the
// vector is sorted in.
auto lower_bound_key(auto& members, std::string_view key) {
    return std::lower_bound(members.begin(), members.end(), key,
                            [](const Member& m, std::string_view k) { return std::string_view(m.key).compare(k) < 0; });
}
}  // namespace

const Value* Object::find(std::string_view key) const {
    auto it = lower_bound_key(members_, key);
    // A hit needs an in-range iterator and an exact key match, since lower_bound also returns the
    // next larger key. The pointer points into the vector, so a later insert can move what it
    // points at.
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Value* Object::find(std::string_view key) {
    auto it = lower_bound_key(members_, key);
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

void Object::insert_or_assign(std::string key, Value value) {
    // Inserting at the lower_bound position keeps the vector sorted: with keys a and c, a new b
    // goes between them, while an existing b only has its value replaced.
    auto it = lower_bound_key(members_, key);
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
        return;
    }
    members_.insert(it, Member{std::move(key), std::move(value)});
}

// With input b:1, a:2, b:3 the stable sort gives a:2, b:1, b:3. The loop then keeps a:2 and b:3.
Object Object::from_members(std::vector<Member> members) {
    // Stable, so among equal keys the later one stays last; keep that one.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key.compare(b.key) < 0; });
    Object obj;
    obj.members_.reserve(members.size());
    for (auto& m : members) {
        // After sorting, equal keys sit next to each other, so comparing with the last kept member
        // is enough to find a repeat.
        if (!obj.members_.empty() && obj.members_.back().key == m.key)
            obj.members_.back().value = std::move(m.value);
        else
            obj.members_.push_back(std::move(m));
    }
    return obj;
}

// Both sides hold sorted, unique keys, so plain vector equality compares objects whatever order
// their members were given in.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

const Value* Value::member(std::string_view key) const {
    const Object* obj = if_object();
    return obj ? obj->find(key) : nullptr;
}

// Recurses once per nesting level. Object members come out in their stored byte order, which is
// what makes the text key-sorted at every level.
void append_compact(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: out += "null"; break;
        case Value::Kind::boolean: out += *value.if_bool() ? "true" : "false"; break;
        case Value::Kind::uint: append_uint(out, *value.if_uint()); break;
        case Value::Kind::int_: append_int(out, *value.if_int()); break;
        case Value::Kind::dbl: append_double(out, *value.if_double()); break;
        case Value::Kind::string: append_string(out, *value.if_string()); break;
        case Value::Kind::array: {
            out.push_back('[');
            bool first = true;
            for (const Value& v : *value.if_array()) {
                // A comma goes before every element except the first, so an empty array is written
                // as [] and an empty object as {}.
                if (!first) out.push_back(',');
                first = false;
                append_compact(out, v);
            }
            out.push_back(']');
            break;
        }
        case Value::Kind::object: {
            out.push_back('{');
            bool first = true;
            for (const Member& m : *value.if_object()) {
                if (!first) out.push_back(',');
                first = false;
                append_string(out, m.key);
                out.push_back(':');
                append_compact(out, m.value);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string write_compact(const Value& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

}  // namespace moxtel::engine::json
