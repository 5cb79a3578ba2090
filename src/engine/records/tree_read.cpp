/*
 * Builds records from a parsed JSON tree, taking strings and lists out of the tree rather than
 * copying them, so the tree is consumed. read_record accepts either an object, matched to fields
 * by key, or an array, matched by position; both use the per-record table of field readers that
 * TreeReaders makes from RecordShape, whose entries line up with field_shapes. Lists of records go
 * through take_records, which calls read_record on each element. The first failure ends the read,
 * and its message is returned as text.
 */
#include "engine/records/tree_read.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "engine/json/json_describe.hpp"
#include "engine/json/json_errors.hpp"
#include "engine/records/record_shapes.hpp"

namespace moxtel::engine {

namespace {

using json::Value;

// A field reader returns the failure message, or nothing when the value was taken.
using Failure = std::optional<std::string>;

// A plain function pointer, so that readers for members of different types fit in one array per
// record.
template <class T>
using TreeReader = Failure (*)(Value&, T&);

Failure wrong(const Value& v, std::string_view expected) {
    return json::invalid_type_message(json::describe_value(v), expected);
}

Failure take_text(Value& v, std::string& out) {
    std::string* s = v.if_string();
    if (s == nullptr) return wrong(v, "a string");
    out = std::move(*s);
    return std::nullopt;
}

// Numbers may arrive as signed or unsigned; an unsigned value above the int64 maximum, such as
// 2^63, fails as an invalid value instead of wrapping.
Failure take_i64(Value& v, std::int64_t& out) {
    if (const std::int64_t* i = v.if_int()) {
        out = *i;
        return std::nullopt;
    }
    if (const std::uint64_t* u = v.if_uint()) {
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return json::invalid_value_message(json::describe_uint(*u), "i64");
        out = static_cast<std::int64_t>(*u);
        return std::nullopt;
    }
    return wrong(v, "i64");
}

// Any kind of number is accepted; whole numbers are converted, and those beyond 2^53 can round, so
// 2^53 + 1 reads as 2^53.
Failure take_f64(Value& v, double& out) {
    if (const double* d = v.if_double())
        out = *d;
    else if (const std::uint64_t* u = v.if_uint())
        out = static_cast<double>(*u);
    else if (const std::int64_t* i = v.if_int())
        out = static_cast<double>(*i);
    else
        return wrong(v, "f64");
    return std::nullopt;
}

// Only JSON booleans count; 0 or 1 fail as the wrong type.
Failure take_bool(Value& v, bool& out) {
    const bool* b = v.if_bool();
    if (b == nullptr) return wrong(v, "a boolean");
    out = *b;
    return std::nullopt;
}

// Earlier contents of out are dropped; the first element that is not a string ends the read with
// its type failure.
Failure take_texts(Value& v, std::vector<std::string>& out) {
    json::Array* elements = v.if_array();
    if (elements == nullptr) return wrong(v, "a sequence");
    out.clear();
    out.reserve(elements->size());
    for (Value& e : *elements) {
        std::string* s = e.if_string();
        if (s == nullptr) return wrong(e, "a string");
        out.push_back(std::move(*s));
    }
    return std::nullopt;
}

template <class T>
TreeResult<T> read_record(Value value);

// A failing element's message is passed up unchanged, without the index of the element.
template <class T>
Failure take_records(Value& v, std::vector<T>& out) {
    json::Array* elements = v.if_array();
    if (elements == nullptr) return wrong(v, "a sequence");
    out.clear();
    out.reserve(elements->size());
    for (Value& e : *elements) {
        auto record = read_record<T>(std::move(e));
        if (!record) return std::move(record.error());
        out.push_back(std::move(*record));
    }
    return std::nullopt;
}

// A field's value, by the type of its member.
Failure take_value(Value& v, std::string& out) {
    return take_text(v, out);
}
Failure take_value(Value& v, bool& out) {
    return take_bool(v, out);
}
Failure take_value(Value& v, std::int64_t& out) {
    return take_i64(v, out);
}
Failure take_value(Value& v, double& out) {
    return take_f64(v, out);
}
Failure take_value(Value& v, std::vector<std::string>& out) {
    return take_texts(v, out);
}
// For std::vector<std::string> the non-template overload above is preferred, so only lists of
// records reach here.
template <class T>
Failure take_value(Value& v, std::vector<T>& out) {
    return take_records(v, out);
}

template <class T, std::size_t I>
Failure take_field(Value& v, T& record) {
    return take_value(v, record.*(field_at<T, I>.member));
}

// Per record: one reader per field, in declaration order, made from its RecordShape.
template <class T>
struct TreeReaders {
    // Evaluated once at compile time over 0..N-1, so readers[f] reads the member of field_at<T,
    // f>.
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<TreeReader<T>, sizeof...(I)>{take_field<T, I>...};
    }
    (std::make_index_sequence<field_count<T>>());
};

// Unknown keys are skipped. Required fields are checked only after every member has been read, so
// for Asset {"name": 5} the type failure of name is reported, not the missing id; with {} it is
// the missing id.
template <class T>
TreeResult<T> from_object(json::Object members) {
    const auto& fields = field_shapes<T>;
    const auto& readers = TreeReaders<T>::readers;
    T record{};
    std::array<bool, field_count<T>> present{};
    // Members come in key order; that order decides which failure is reported first.
    for (json::Member& m : members) {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (fields[f].key != m.key) continue;
            if (Failure failure = readers[f](m.value, record))
                return tl::unexpected(std::move(*failure));
            present[f] = true;
            break;
        }
    }
    // Only the first missing field in declaration order is reported.
    for (std::size_t f = 0; f < fields.size(); ++f)
        if (fields[f].required && !present[f])
            return tl::unexpected(json::missing_field_message(fields[f].key));
    return record;
}

// For a Segment, four elements fill id through text and leave the rest at their defaults, since
// speaker is not required; three fail with the length message naming seven elements, and eight
// fail after all seven are read.
template <class T>
TreeResult<T> from_array(json::Array elements) {
    const auto& fields = field_shapes<T>;
    const auto& readers = TreeReaders<T>::readers;
    T record{};
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f >= elements.size()) {
            if (fields[f].required)
                return tl::unexpected(
                    json::invalid_length_message(elements.size(), RecordShape<T>::array_name));
            break;  // this field and all after it keep their defaults
        }
        if (Failure failure = readers[f](elements[f], record))
            return tl::unexpected(std::move(*failure));
    }
    if (elements.size() > fields.size())
        return tl::unexpected(
            json::invalid_length_message(elements.size(), "fewer elements in array"));
    return record;
}

template <class T>
TreeResult<T> read_record(Value value) {
    if (json::Object* o = value.if_object()) return from_object<T>(std::move(*o));
    if (json::Array* a = value.if_array()) return from_array<T>(std::move(*a));
    // Neither an object nor an array: the failure names the record that was expected, such as
    // struct Snapshot.
    return tl::unexpected(*wrong(value, RecordShape<T>::name));
}

// Wraps the array back in a Value so that take_records can be reused.
template <class T>
TreeResult<std::vector<T>> list_from_tree(json::Array elements) {
    std::vector<T> out;
    Value v(std::move(elements));
    if (Failure failure = take_records(v, out)) return tl::unexpected(std::move(*failure));
    return out;
}

}  // namespace

TreeResult<Snapshot> read_snapshot_tree(json::Value value) {
    return read_record<Snapshot>(std::move(value));
}
TreeResult<Segment> read_segment_tree(json::Value value) {
    return read_record<Segment>(std::move(value));
}
TreeResult<Asset> read_asset_tree(json::Value value) {
    return read_record<Asset>(std::move(value));
}

// For callers that already hold an object or an array, skipping the dispatch on the value's kind.
TreeResult<Snapshot> read_snapshot_from_object(json::Object members) {
    return from_object<Snapshot>(std::move(members));
}
TreeResult<Segment> read_segment_from_object(json::Object members) {
    return from_object<Segment>(std::move(members));
}
TreeResult<Asset> read_asset_from_object(json::Object members) {
    return from_object<Asset>(std::move(members));
}

TreeResult<Snapshot> read_snapshot_from_array(json::Array elements) {
    return from_array<Snapshot>(std::move(elements));
}
TreeResult<Segment> read_segment_from_array(json::Array elements) {
    return from_array<Segment>(std::move(elements));
}
TreeResult<Asset> read_asset_from_array(json::Array elements) {
    return from_array<Asset>(std::move(elements));
}

TreeResult<std::vector<Segment>> read_segment_list_from_tree(json::Array elements) {
    return list_from_tree<Segment>(std::move(elements));
}
TreeResult<std::vector<Asset>> read_asset_list_from_tree(json::Array elements) {
    return list_from_tree<Asset>(std::move(elements));
}

}  // namespace moxtel::engine
