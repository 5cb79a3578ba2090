// Each record described once: the texts that name it in failures, and its fields in
// declaration order (JSON key, member, required or not). The text reader, the tree reader and
// the writer are all driven by these tables; a field's kind follows from its member's type,
// and a field that is not required takes the default of its member in records.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "engine/records/records.hpp"

namespace moxtel::engine {

// One field of record T: its JSON key, a pointer to the member that holds it, and whether a read
// must find it. M, the member's type, picks the reading and writing overload used for the field.
template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    bool required;
};

// Template arguments are deduced from the member pointer, so each table entry names only the key
// and the member; this helper and with_default differ only in the flag.
template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
    return {key, member, true};
}

template <class T, class M>
constexpr Field<T, M> with_default(std::string_view key, M T::*member) {
    return {key, member, false};
}

// Left undefined: only the specializations below exist, and is_record tells them apart by whether
// RecordShape<T>::fields can be named.
template <class T>
struct RecordShape;

template <>
struct RecordShape<Segment> {
    static constexpr std::string_view name = "struct Segment";
    // The number in array_name is reported when an array form is too short, and it matches the
    // field count (seven here), so adding or removing a field means changing this text too.
    static constexpr std::string_view array_name = "struct Segment with 7 elements";
    // Table order is the positional order of the array form, the writer's key order and the order
    // in which missing required fields are checked; the tuple's type is deduced from its Field
    // entries.
    static constexpr std::tuple fields{
        required("id", &Segment::id),
        required("start", &Segment::start),
        required("end", &Segment::end),
        required("text", &Segment::text),
        with_default("speaker", &Segment::speaker),
        with_default("source", &Segment::source),
        with_default("estimated", &Segment::estimated),
    };
};

template <>
struct RecordShape<Asset> {
    static constexpr std::string_view name = "struct Asset";
    static constexpr std::string_view array_name = "struct Asset with 2 elements";
    static constexpr std::tuple fields{
        required("id", &Asset::id),
        required("name", &Asset::name),
    };
};

template <>
struct RecordShape<Snapshot> {
    static constexpr std::string_view name = "struct Snapshot";
    static constexpr std::string_view array_name = "struct Snapshot with 11 elements";
    // Segments and assets are lists of nested records, read and written through their own tables;
    // presets is a plain list of texts.
    static constexpr std::tuple fields{
        required("project", &Snapshot::project),
        required("timeline", &Snapshot::timeline),
        required("timeline_id", &Snapshot::timeline_id),
        required("start", &Snapshot::start),
        required("end", &Snapshot::end),
        required("fps", &Snapshot::fps),
        required("drop_frame", &Snapshot::drop_frame),
        with_default("segments", &Snapshot::segments),
        with_default("presets", &Snapshot::presets),
        with_default("fingerprint", &Snapshot::fingerprint),
        with_default("assets", &Snapshot::assets),
    };
};

template <>
struct RecordShape<Clip> {
    static constexpr std::string_view name = "struct Clip";
    static constexpr std::string_view array_name = "struct Clip with 10 elements";
    static constexpr std::tuple fields{
        required("id", &Clip::id),
        required("title", &Clip::title),
        required("hook", &Clip::hook),
        required("start", &Clip::start),
        required("end", &Clip::end),
        required("approved", &Clip::approved),
        required("status", &Clip::status),
        with_default("translation", &Clip::translation),
        with_default("take_status", &Clip::take_status),
        with_default("reel", &Clip::reel),
    };
};

template <>
struct RecordShape<Selection> {
    static constexpr std::string_view name = "struct Selection";
    static constexpr std::string_view array_name = "struct Selection with 7 elements";
    static constexpr std::tuple fields{
        required("title", &Selection::title),
        with_default("hook", &Selection::hook),
        required("start_id", &Selection::start_id),
        required("end_id", &Selection::end_id),
        with_default("translation", &Selection::translation),
        with_default("take_status", &Selection::take_status),
        with_default("reel", &Selection::reel),
    };
};

template <>
struct RecordShape<Recipe> {
    static constexpr std::string_view name = "struct Recipe";
    static constexpr std::string_view array_name = "struct Recipe with 13 elements";
    // All thirteen fields are marked required, so none of them falls back to its default in
    // records.hpp.
    static constexpr std::tuple fields{
        required("folder", &Recipe::folder),
        required("preset", &Recipe::preset),
        required("title_asset", &Recipe::title_asset),
        required("effect_asset", &Recipe::effect_asset),
        required("hook_seconds", &Recipe::hook_seconds),
        required("before", &Recipe::before),
        required("after", &Recipe::after),
        required("prefix", &Recipe::prefix),
        required("suffix", &Recipe::suffix),
        required("width", &Recipe::width),
        required("height", &Recipe::height),
        required("smart_reframe", &Recipe::smart_reframe),
        required("prompt_mode", &Recipe::prompt_mode),
    };
};

template <>
struct RecordShape<Session> {
    static constexpr std::string_view name = "struct Session";
    static constexpr std::string_view array_name = "struct Session with 3 elements";
    // The snapshot is a nested record; the recipe is the only member here allowed to be absent.
    static constexpr std::tuple fields{
        required("snapshot", &Session::snapshot),
        required("clips", &Session::clips),
        with_default("recipe", &Session::recipe),
    };
};

// Whether T is one of the records above.
template <class T, class = void>
inline constexpr bool is_record = false;
// Chosen when RecordShape<T>::fields is a valid expression, that is, when T has a specialization
// above; for std::string or a vector the primary false applies.
template <class T>
inline constexpr bool is_record<T, std::void_t<decltype(RecordShape<T>::fields)>> = true;

// The static constexpr tuple is const, so the const is stripped before tuple_size is asked;
// Segment gives 7.
template <class T>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_const_t<decltype(RecordShape<T>::fields)>>;

// The I-th field of record T.
template <class T, std::size_t I>
inline constexpr const auto& field_at = std::get<I>(RecordShape<T>::fields);

// Keys and required flags alone, indexed by field, for the readers' look-ups.
struct FieldShape {
    std::string_view key;
    bool required;
};

// Keeps only key and flag so that every field of T fits in one array type, whatever its member
// type; index f here matches field_at<T, f> and the f-th reader.
template <class T>
inline constexpr std::array<FieldShape, field_count<T>> field_shapes = std::apply(
    [](const auto&... f) {
        return std::array<FieldShape, sizeof...(f)>{{{f.key, f.required}...}};
    },
    RecordShape<T>::fields);

// Calls fn(field) for every field of T in declaration order.
template <class T, class Fn>
constexpr void for_each_field(Fn&& fn) {
    // The comma fold runs fn on the fields strictly left to right, which is what keeps the writer
    // in declaration order.
    std::apply([&](const auto&... f) { (fn(f), ...); }, RecordShape<T>::fields);
}

}  // namespace moxtel::engine
