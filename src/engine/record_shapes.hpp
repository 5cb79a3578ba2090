// What every reader knows of a record before reading it: the texts that name it in failures,
// and its fields (JSON key, required or not) in declaration order.
#pragma once

#include <array>
#include <string_view>

#include "engine/records.hpp"

namespace moxtel::engine {

// One field as the readers see it: key is matched exactly against member names in the input, and
// required decides whether a missing field fails the read or keeps the member's default.
struct FieldShape {
    std::string_view key;
    bool required;
};

// Only the specializations below have a body, so naming RecordShape of any other type fails to
// compile.
template <class T>
struct RecordShape;

// For the readers' tables: exactly one entry per field of record T.
template <class T, class Table>
constexpr bool one_reader_per_field(const Table& readers) {
    // Compares counts only, not keys or order: a table of 7 readers passes for Segment and a table
    // of 6 fails.
    return readers.size() == RecordShape<T>::fields.size();
}

template <>
struct RecordShape<Segment> {
    // name is the expected kind in a failure when the value is neither an object nor an array;
    // array_name names the record when its array form ends before a required field. Both are fixed
    // texts, so the count in array_name has to be kept equal to the size of fields by hand.
    static constexpr std::string_view name = "struct Segment";
    static constexpr std::string_view array_name = "struct Segment with 7 elements";
    // Entry order is the element order of the array form and the order in which the object reader
    // expects members. Reordering entries changes which array element fills which field. The first
    // four fields are required, so an array form may stop after text.
    static constexpr std::array<FieldShape, 7> fields{{{"id", true},
                                                       {"start", true},
                                                       {"end", true},
                                                       {"text", true},
                                                       {"speaker", false},
                                                       {"source", false},
                                                       {"estimated", false}}};
};

template <>
struct RecordShape<Asset> {
    static constexpr std::string_view name = "struct Asset";
    static constexpr std::string_view array_name = "struct Asset with 2 elements";
    // Both fields are required, so a bare [id] fails in the array form.
    static constexpr std::array<FieldShape, 2> fields{{{"id", true}, {"name", true}}};
};

template <>
struct RecordShape<Snapshot> {
    static constexpr std::string_view name = "struct Snapshot";
    static constexpr std::string_view array_name = "struct Snapshot with 11 elements";
    // All four optional fields come last, so an array form may stop after drop_frame and still
    // read.
    static constexpr std::array<FieldShape, 11> fields{{{"project", true},
                                                        {"timeline", true},
                                                        {"timeline_id", true},
                                                        {"start", true},
                                                        {"end", true},
                                                        {"fps", true},
                                                        {"drop_frame", true},
                                                        {"segments", false},
                                                        {"presets", false},
                                                        {"fingerprint", false},
                                                        {"assets", false}}};
};

template <>
struct RecordShape<Clip> {
    static constexpr std::string_view name = "struct Clip";
    static constexpr std::string_view array_name = "struct Clip with 10 elements";
    // Ten entries, well under the 32 fields the object reader's seen mask can track; the last
    // three are optional.
    static constexpr std::array<FieldShape, 10> fields{{{"id", true},
                                                        {"title", true},
                                                        {"hook", true},
                                                        {"start", true},
                                                        {"end", true},
                                                        {"approved", true},
                                                        {"status", true},
                                                        {"translation", false},
                                                        {"take_status", false},
                                                        {"reel", false}}};
};

template <>
struct RecordShape<Selection> {
    static constexpr std::string_view name = "struct Selection";
    static constexpr std::string_view array_name = "struct Selection with 7 elements";
    // hook is optional but sits between the required title and start_id. In the array form it
    // cannot be left out on its own: an array that ends after title fails at start_id, and one
    // that goes on must give a hook in second place.
    static constexpr std::array<FieldShape, 7> fields{{{"title", true},
                                                       {"hook", false},
                                                       {"start_id", true},
                                                       {"end_id", true},
                                                       {"translation", false},
                                                       {"take_status", false},
                                                       {"reel", false}}};
};

template <>
struct RecordShape<Recipe> {
    static constexpr std::string_view name = "struct Recipe";
    static constexpr std::string_view array_name = "struct Recipe with 13 elements";
    // Every field is required, so both forms need all 13: an array of 12 fails at prompt_mode, and
    // an object without any one key fails as missing it.
    static constexpr std::array<FieldShape, 13> fields{{{"folder", true},
                                                        {"preset", true},
                                                        {"title_asset", true},
                                                        {"effect_asset", true},
                                                        {"hook_seconds", true},
                                                        {"before", true},
                                                        {"after", true},
                                                        {"prefix", true},
                                                        {"suffix", true},
                                                        {"width", true},
                                                        {"height", true},
                                                        {"smart_reframe", true},
                                                        {"prompt_mode", true}}};
};

template <>
struct RecordShape<Session> {
    static constexpr std::string_view name = "struct Session";
    static constexpr std::string_view array_name = "struct Session with 3 elements";
    // recipe may be absent, leaving the Recipe a default-constructed Session holds; snapshot and
    // clips must be given.
    static constexpr std::array<FieldShape, 3> fields{
        {{"snapshot", true}, {"clips", true}, {"recipe", false}}};
};

}  // namespace moxtel::engine
