/*
 * Reads record documents strictly from JSON text. read_document wraps the input in a RecordReader
 * and reads one record or a list of records, then allows nothing but whitespace after it. A record
 * is accepted as an object, keyed in any order with unknown keys skipped, or as an array holding
 * its fields by position. Each RecordInfo<T> table holds one reader per field, in the same order
 * as RecordShape<T>::fields, so one index selects both the key and how its value is read. The
 * first fault is kept in the Cursor and returned as the failure.
 */
#include "engine/record_read.hpp"

#include <array>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/json_cursor.hpp"
#include "engine/json_describe.hpp"
#include "engine/record_shapes.hpp"

namespace moxtel::engine {

namespace {

using json::SyntaxError;
using json::detail::Cursor;
using json::detail::eof;
using json::detail::Number;

class RecordReader;

// Key comparison without a library call: field keys are short.
inline bool same_key(std::string_view key, std::string_view name) {
    const std::size_t n = key.size();
    if (n != name.size()) return false;
    // For 8 to 16 bytes, two possibly overlapping 8-byte words cover the whole key: for 11 bytes
    // they span bytes 0 to 7 and 3 to 10. Shorter and longer keys are compared byte by byte.
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b, c, d;
        std::memcpy(&a, key.data(), 8);
        std::memcpy(&b, name.data(), 8);
        std::memcpy(&c, key.data() + n - 8, 8);
        std::memcpy(&d, name.data() + n - 8, 8);
        return a == b && c == d;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (key[i] != name[i]) return false;
    return true;
}

// A field reader reads one value into its field of T. It returns false after a fault has been
// recorded in the cursor.
template <class T>
using FieldReader = bool (*)(RecordReader&, T&);

// Per record: how each field's value is read, in declaration order (the keys and which are
// required are in its RecordShape).
template <class T>
struct RecordInfo;

// Each read_* skips leading whitespace and consumes one value. On failure it returns false, with
// the fault set in the cursor.
class RecordReader {
public:
    explicit RecordReader(std::string_view input) : cur_(input) {}

    [[nodiscard]] json::ReadFailure failure() const { return cur_.failure(); }

    bool at_end() {
        // The top value has been read; any byte after it other than whitespace is a
        // trailing_characters fault at that byte.
        if (cur_.skip_ws() == eof) return true;
        return cur_.fail_peeked(SyntaxError::trailing_characters);
    }

    bool read_text(std::string& out) {
        const int b = cur_.skip_ws();
        if (b != '"') return wrong_kind(b, "a string");
        cur_.bump();
        std::string_view text;
        // The parsed text may point into the input or into scratch_, which the next string read
        // overwrites, so it is copied into out at once.
        if (!cur_.parse_string(scratch_, text)) return false;
        out.assign(text);
        return true;
    }

    bool read_bool(bool& out) {
        const int b = cur_.skip_ws();
        // The first letter alone picks the value; parse_ident then requires the rest of true or
        // false.
        if (b != 't' && b != 'f') return wrong_kind(b, "a boolean");
        cur_.bump();
        out = b == 't';
        return cur_.parse_ident(out ? "rue" : "alse");
    }

    bool read_i64(std::int64_t& out) {
        Number n;
        if (!read_number(n, "i64")) return false;
        // An integer field takes no number written with a fraction or exponent: such a number, 1.0
        // included, fails as invalid type. A non-negative integer above 9223372036854775807 fails
        // as invalid value.
        switch (n.kind) {
            case Number::Kind::uint:
                if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return invalid_value(n, "i64");
                out = static_cast<std::int64_t>(n.u);
                return true;
            case Number::Kind::int_: out = n.i; return true;
            case Number::Kind::dbl: return invalid_type(n, "i64");
        }
        return false;
    }

    bool read_u32(std::uint32_t& out) {
        Number n;
        if (!read_number(n, "u32")) return false;
        // Negative integers and integers above 4294967295 fail as invalid value.
        switch (n.kind) {
            case Number::Kind::uint:
                if (n.u > std::numeric_limits<std::uint32_t>::max()) return invalid_value(n, "u32");
                out = static_cast<std::uint32_t>(n.u);
                return true;
            case Number::Kind::int_: return invalid_value(n, "u32");
            case Number::Kind::dbl: return invalid_type(n, "u32");
        }
        return false;
    }

    bool read_u64(std::uint64_t& out) {
        Number n;
        // The type is named usize in messages. Any non-negative integer fits; negatives fail as
        // invalid value.
        if (!read_number(n, "usize")) return false;
        switch (n.kind) {
            case Number::Kind::uint: out = n.u; return true;
            case Number::Kind::int_: return invalid_value(n, "usize");
            case Number::Kind::dbl: return invalid_type(n, "usize");
        }
        return false;
    }

    bool read_f64(double& out) {
        Number n;
        if (!read_number(n, "f64")) return false;
        // Every number kind is accepted and converted; integers beyond 2^53 may round to the
        // nearest double.
        switch (n.kind) {
            case Number::Kind::uint: out = static_cast<double>(n.u); return true;
            case Number::Kind::int_: out = static_cast<double>(n.i); return true;
            case Number::Kind::dbl: out = n.d; return true;
        }
        return false;
    }

    template <class T, class ReadElement>
    bool read_list(std::vector<T>& out, ReadElement read_element) {
        int b = cur_.skip_ws();
        if (b != '[') return wrong_kind(b, "a sequence");
        cur_.bump();
        for (bool first = true;;) {
            // A return of failed means the cursor already holds the fault. The closing bracket
            // ends the list and is consumed after the loop. Each element is default-constructed in
            // place and then filled by read_element.
            b = cur_.next_item(first, ']');
            if (b == json::detail::failed) return false;
            if (b == ']') break;
            out.emplace_back();
            if (!read_element(*this, out.back())) return false;
        }
        cur_.bump();
        return true;
    }

    template <class T>
    bool read_record(T& out) {
        // The first byte after whitespace decides the form: { is the keyed form and [ the
        // positional one. Anything else fails, naming the record.
        const int b = cur_.skip_ws();
        if (b == '{') return read_object_form(out);
        if (b == '[') return read_array_form(out);
        return wrong_kind(b, RecordShape<T>::name);
    }

private:
    // A value of another kind than `expected` starts at byte b (or the input ended).
    bool wrong_kind(int b, std::string_view expected) {
        // At the end of input the fault is eof_value. Otherwise fail_invalid_type reads the value
        // far enough to describe it.
        if (b == eof) return cur_.fail_peeked(SyntaxError::eof_value);
        return cur_.fail_invalid_type(expected);
    }

    bool read_number(Number& n, std::string_view expected) {
        const int b = cur_.skip_ws();
        // Only a '-' or a digit may start a number; that byte is left unconsumed for parse_number.
        if (b != '-' && (b < '0' || b > '9')) return wrong_kind(b, expected);
        return cur_.parse_number(n);
    }

    bool invalid_value(const Number& n, std::string_view expected) {
        // Both number faults are reported at the index just past the number that parse_number
        // consumed, with a message built from describe_number.
        return cur_.fail_message(
            json::invalid_value_message(json::detail::describe_number(n), expected), cur_.index());
    }

    bool invalid_type(const Number& n, std::string_view expected) {
        return cur_.fail_message(
            json::invalid_type_message(json::detail::describe_number(n), expected), cur_.index());
    }

    template <class T>
    bool read_object_form(T& out) {
        const auto& fields = RecordShape<T>::fields;
        const auto& readers = RecordInfo<T>::readers;
        // The opening brace is consumed here. Members are read until the closing brace, and then
        // any required field not seen fails as missing.
        cur_.bump();
        // Bit f is set once field f has been read, so every field index must stay below 32 for the
        // shift.
        std::uint32_t seen = 0;
        // The index of the field expected next: one past the last one matched.
        std::size_t hint = 0;
        for (bool first = true;;) {
            const int b = cur_.next_item(first, '}');
            if (b == json::detail::failed) return false;
            if (b == '}') break;
            if (b != '"') return cur_.fail_peeked(SyntaxError::key_must_be_string);
            cur_.bump();
            // Members usually come in declaration order: try the one after the last first,
            // straight from the input, before reading the name as a string.
            std::size_t field = fields.size();
            // After the last field the guess wraps round to the first.
            if (hint == fields.size()) hint = 0;
            // take_plain_name is tried against the expected key. On a match the guess moves on, so
            // a record in declaration order is read without parsing any key as a string.
            if (cur_.take_plain_name(fields[hint].key)) {
                field = hint++;
            } else {
                std::string_view name;
                if (!cur_.parse_string(scratch_, name)) return false;
                // Otherwise the key is parsed in full and the fields are scanned once round,
                // starting from the hint: with 7 fields and hint 5 the order is 5, 6, 0, 1, 2, 3,
                // 4. A key matching none leaves field at fields.size(), which marks it unknown.
                for (std::size_t k = 0, f = hint; k < fields.size(); ++k, ++f) {
                    if (f == fields.size()) f = 0;
                    if (same_key(fields[f].key, name)) {
                        field = f;
                        hint = f + 1;
                        break;
                    }
                }
            }
            // A field given twice fails before its second value is read.
            if (field < fields.size() && (seen & (1u << field)) != 0) {
                // Reported where the object would close: after whitespace and a '}' if one follows.
                if (cur_.skip_ws() == '}') cur_.bump();
                return cur_.fail_message(json::duplicate_field_message(fields[field].key),
                                         cur_.index());
            }
            const int colon = cur_.skip_ws();
            if (colon == eof) return cur_.fail_peeked(SyntaxError::eof_object);
            if (colon != ':') return cur_.fail_peeked(SyntaxError::expected_colon);
            cur_.bump();
            // A known field goes to its reader and is marked seen only after the read succeeds. An
            // unknown key has its value skipped, whatever its kind.
            if (field < fields.size()) {
                if (!readers[field](*this, out)) return false;
                seen |= 1u << field;
            } else if (!cur_.skip_value()) {
                return false;
            }
        }
        cur_.bump();  // the closing brace
        // Missing fields are reported just past the closing brace, naming the first required field
        // in declaration order that was absent.
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (fields[f].required && (seen & (1u << f)) == 0)
                return cur_.fail_message(json::missing_field_message(fields[f].key), cur_.index());
        return true;
    }

    template <class T>
    bool read_array_form(T& out) {
        const auto& fields = RecordShape<T>::fields;
        const auto& readers = RecordInfo<T>::readers;
        cur_.bump();
        bool first = true;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int b = cur_.next_item(first, ']');
            if (b == json::detail::failed) return false;
            if (b == ']') {
                // No element left: a default applies, a required field ends the read.
                if (!fields[f].required) continue;
                // The list ended with required field f still unread. The fault is an invalid
                // length of f, reported after the closing bracket.
                cur_.bump();
                return cur_.fail_message(
                    json::invalid_length_message(f, RecordShape<T>::array_name), cur_.index());
            }
            if (!readers[f](*this, out)) return false;
        }
        // Every field has been read, so the array must close here. Another element fails as
        // trailing_characters. A comma followed by ] fails as trailing_comma, at the byte after
        // the comma and any whitespace.
        int b = cur_.skip_ws();
        if (b == ']') {
            cur_.bump();
            return true;
        }
        if (b == eof) return cur_.fail_peeked(SyntaxError::eof_list);
        if (b == ',') {
            cur_.bump();
            b = cur_.skip_ws();
            return cur_.fail_peeked(b == ']' ? SyntaxError::trailing_comma
                                             : SyntaxError::trailing_characters);
        }
        return cur_.fail_peeked(SyntaxError::trailing_characters);
    }

    Cursor cur_;
    // Reused by every string read in this reader.
    std::string scratch_;
};

// Adapts read_record, and read_text below, to the element-reader form that read_list takes.
template <class T>
bool read_record_element(RecordReader& r, T& out) {
    return r.read_record(out);
}

bool read_text_element(RecordReader& r, std::string& out) { return r.read_text(out); }

// Builds a field reader for any std::string member from its member pointer: text<Clip,
// &Clip::title> reads Clip::title.
template <class T, std::string T::*member>
bool text(RecordReader& r, T& v) {
    return r.read_text(v.*member);
}

template <>
struct RecordInfo<Segment> {
    // The entries are indexed in parallel with RecordShape<Segment>::fields, so their order must
    // follow the shape's field order. The same holds for every table below.
    static constexpr auto readers = std::to_array<FieldReader<Segment>>({
        text<Segment, &Segment::id>,
        [](RecordReader& r, Segment& v) { return r.read_i64(v.start); },
        [](RecordReader& r, Segment& v) { return r.read_i64(v.end); },
        text<Segment, &Segment::text>,
        text<Segment, &Segment::speaker>,
        text<Segment, &Segment::source>,
        [](RecordReader& r, Segment& v) { return r.read_bool(v.estimated); },
    });
};

template <>
struct RecordInfo<Asset> {
    static constexpr auto readers = std::to_array<FieldReader<Asset>>({
        text<Asset, &Asset::id>,
        text<Asset, &Asset::name>,
    });
};

template <>
struct RecordInfo<Snapshot> {
    static constexpr auto readers = std::to_array<FieldReader<Snapshot>>({
        text<Snapshot, &Snapshot::project>,
        text<Snapshot, &Snapshot::timeline>,
        text<Snapshot, &Snapshot::timeline_id>,
        [](RecordReader& r, Snapshot& v) { return r.read_i64(v.start); },
        [](RecordReader& r, Snapshot& v) { return r.read_i64(v.end); },
        [](RecordReader& r, Snapshot& v) { return r.read_f64(v.fps); },
        [](RecordReader& r, Snapshot& v) { return r.read_bool(v.drop_frame); },
        [](RecordReader& r, Snapshot& v) {
             // Lists nest through read_list with an element reader: segments and assets are whole
             // records, presets plain strings.
             return r.read_list(v.segments, read_record_element<Segment>);
         },
        [](RecordReader& r, Snapshot& v) { return r.read_list(v.presets, read_text_element); },
        text<Snapshot, &Snapshot::fingerprint>,
        [](RecordReader& r, Snapshot& v) {
             return r.read_list(v.assets, read_record_element<Asset>);
         },
    });
};

template <>
struct RecordInfo<Clip> {
    static constexpr auto readers = std::to_array<FieldReader<Clip>>({
        text<Clip, &Clip::id>,
        text<Clip, &Clip::title>,
        text<Clip, &Clip::hook>,
        [](RecordReader& r, Clip& v) { return r.read_i64(v.start); },
        [](RecordReader& r, Clip& v) { return r.read_i64(v.end); },
        [](RecordReader& r, Clip& v) { return r.read_bool(v.approved); },
        text<Clip, &Clip::status>,
        text<Clip, &Clip::translation>,
        text<Clip, &Clip::take_status>,
        text<Clip, &Clip::reel>,
    });
};

template <>
struct RecordInfo<Selection> {
    static constexpr auto readers = std::to_array<FieldReader<Selection>>({
        text<Selection, &Selection::title>,
        text<Selection, &Selection::hook>,
        text<Selection, &Selection::start_id>,
        text<Selection, &Selection::end_id>,
        text<Selection, &Selection::translation>,
        text<Selection, &Selection::take_status>,
        text<Selection, &Selection::reel>,
    });
};

template <>
struct RecordInfo<Recipe> {
    static constexpr auto readers = std::to_array<FieldReader<Recipe>>({
        text<Recipe, &Recipe::folder>,
        text<Recipe, &Recipe::preset>,
        text<Recipe, &Recipe::title_asset>,
        text<Recipe, &Recipe::effect_asset>,
        [](RecordReader& r, Recipe& v) { return r.read_f64(v.hook_seconds); },
        [](RecordReader& r, Recipe& v) { return r.read_i64(v.before); },
        [](RecordReader& r, Recipe& v) { return r.read_i64(v.after); },
        text<Recipe, &Recipe::prefix>,
        text<Recipe, &Recipe::suffix>,
        [](RecordReader& r, Recipe& v) { return r.read_u32(v.width); },
        [](RecordReader& r, Recipe& v) { return r.read_u32(v.height); },
        [](RecordReader& r, Recipe& v) { return r.read_bool(v.smart_reframe); },
        [](RecordReader& r, Recipe& v) { return r.read_u64(v.prompt_mode); },
    });
};

template <>
struct RecordInfo<Session> {
    // Nested records go through read_record, so each may itself be in object or array form.
    static constexpr auto readers = std::to_array<FieldReader<Session>>({
        [](RecordReader& r, Session& v) { return r.read_record(v.snapshot); },
        [](RecordReader& r, Session& v) { return r.read_list(v.clips, read_record_element<Clip>); },
        [](RecordReader& r, Session& v) { return r.read_record(v.recipe); },
    });
};

// The build fails unless one_reader_per_field holds for every table against its record's shape.
static_assert(one_reader_per_field<Segment>(RecordInfo<Segment>::readers) &&
              one_reader_per_field<Asset>(RecordInfo<Asset>::readers) &&
              one_reader_per_field<Snapshot>(RecordInfo<Snapshot>::readers) &&
              one_reader_per_field<Clip>(RecordInfo<Clip>::readers) &&
              one_reader_per_field<Selection>(RecordInfo<Selection>::readers) &&
              one_reader_per_field<Recipe>(RecordInfo<Recipe>::readers) &&
              one_reader_per_field<Session>(RecordInfo<Session>::readers));

template <class T>
bool read_top(RecordReader& r, T& out) {
    return r.read_record(out);
}

// For a std::vector<T> this more specialized overload is chosen, so a top-level document may be a
// list of records.
template <class T>
bool read_top(RecordReader& r, std::vector<T>& out) {
    return r.read_list(out, read_record_element<T>);
}

}  // namespace

template <class T>
ReadResult<T> read_document(std::string_view input) {
    RecordReader reader(input);
    // T starts value-initialized, so optional fields the input leaves out keep these values.
    T value{};
    // A read record alone is not enough: only whitespace may follow it. Either fault returns the
    // cursor's first failure.
    if (!read_top(reader, value) || !reader.at_end()) return tl::unexpected(reader.failure());
    return value;
}

// The template is defined only in this file, so these instantiations are the document types that
// can be read: each record, plus lists of Selection and of Clip.
template ReadResult<Session> read_document<Session>(std::string_view);
template ReadResult<Recipe> read_document<Recipe>(std::string_view);
template ReadResult<Snapshot> read_document<Snapshot>(std::string_view);
template ReadResult<Segment> read_document<Segment>(std::string_view);
template ReadResult<Asset> read_document<Asset>(std::string_view);
template ReadResult<Clip> read_document<Clip>(std::string_view);
template ReadResult<Selection> read_document<Selection>(std::string_view);
template ReadResult<std::vector<Selection>> read_document<std::vector<Selection>>(std::string_view);
template ReadResult<std::vector<Clip>> read_document<std::vector<Clip>>(std::string_view);

}  // namespace moxtel::engine
