/*
 * Parses JSON text straight into engine records from a Cursor, without building a tree.
 * read_document makes one RecordReader per input, reads a record or a list of records through
 * read_top, and then allows only whitespace to remain. A record may be a JSON object, matched to
 * its fields by key, or an array, matched by position. Each field is filled through
 * FieldReaders<T>, a table of function pointers indexed like the field shapes, whose read_value
 * overload is chosen by the member's type and so recurses into nested records and lists. The first
 * failure stops the read, and the cursor keeps it for failure().
 */
#include "engine/records/record_read.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/json/json_cursor.hpp"
#include "engine/json/json_describe.hpp"
#include "engine/records/record_shapes.hpp"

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

template <class T>
using FieldReader = bool (*)(RecordReader&, T&);

// The keys of T as they stand in the input, for matching names without reading them first.
template <class T>
inline constexpr auto plain_names = [] {
    // Built once per record type at compile time; entry f is what take_plain_name tries when field
    // f is the member expected next.
    std::array<json::detail::PlainName, field_count<T>> names{};
    for (std::size_t f = 0; f < names.size(); ++f)
        names[f] = json::detail::plain_name(field_shapes<T>[f].key);
    return names;
}();

// Per record: one reader per field, in declaration order, made from its RecordShape.
template <class T>
struct FieldReaders;

// Each read_* method skips whitespace, picks or rejects the kind by the first byte, and on failure
// returns false after recording it in cur_; callers only pass the false upward. scratch_ is lent
// to every parse_string call, so one buffer serves all strings of a document.
class RecordReader {
  public:
    explicit RecordReader(std::string_view input) : cur_(input) {}

    [[nodiscard]] json::ReadFailure failure() const { return cur_.failure(); }

    // True only when nothing but whitespace is left; any other byte fails as trailing characters.
    bool at_end() {
        if (cur_.skip_ws() == eof) return true;
        return cur_.fail_peeked(SyntaxError::trailing_characters);
    }

    bool read_text(std::string& out) {
        const int b = cur_.skip_ws();
        if (b != '"') return wrong_kind(b, "a string");
        cur_.bump();
        std::string_view text;
        if (!cur_.parse_string(scratch_, text)) return false;
        // A short text fits the string's own buffer and is copied into it; a longer one is
        // constructed at its size and moved in, without the general assign.
        if (text.size() < 16)
            out.assign(text);
        else
            out = std::string(text);
        return true;
    }

    // The first byte decides the value before the rest is checked: for "true" b is 't', out
    // becomes true and parse_ident must then match "rue", so out is set even if the word turns out
    // malformed.
    bool read_bool(bool& out) {
        const int b = cur_.skip_ws();
        if (b != 't' && b != 'f') return wrong_kind(b, "a boolean");
        cur_.bump();
        out = b == 't';
        return cur_.parse_ident(out ? "rue" : "alse");
    }

    // A non-negative integer arrives as uint and must not exceed the int64 maximum, so
    // 9223372036854775808 fails as an invalid value; a number of kind dbl fails as the wrong type.
    bool read_i64(std::int64_t& out) {
        Number n;
        if (!read_number(n, "i64")) return false;
        switch (n.kind) {
            case Number::Kind::uint:
                if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return invalid_value(n, "i64");
                out = static_cast<std::int64_t>(n.u);
                return true;
            case Number::Kind::int_:
                out = n.i;
                return true;
            case Number::Kind::dbl:
                return invalid_type(n, "i64");
        }
        return false;
    }

    // A negative integer counts as an out-of-range value, not a wrong type; 4294967296, one past
    // the maximum, fails the same way.
    bool read_u32(std::uint32_t& out) {
        Number n;
        if (!read_number(n, "u32")) return false;
        switch (n.kind) {
            case Number::Kind::uint:
                if (n.u > std::numeric_limits<std::uint32_t>::max()) return invalid_value(n, "u32");
                out = static_cast<std::uint32_t>(n.u);
                return true;
            case Number::Kind::int_:
                return invalid_value(n, "u32");
            case Number::Kind::dbl:
                return invalid_type(n, "u32");
        }
        return false;
    }

    // Failures name the type usize; any number of kind uint fits unchanged.
    bool read_u64(std::uint64_t& out) {
        Number n;
        if (!read_number(n, "usize")) return false;
        switch (n.kind) {
            case Number::Kind::uint:
                out = n.u;
                return true;
            case Number::Kind::int_:
                return invalid_value(n, "usize");
            case Number::Kind::dbl:
                return invalid_type(n, "usize");
        }
        return false;
    }

    // Every numeric kind is accepted; integers above 2^53 may be rounded by the conversion.
    bool read_f64(double& out) {
        Number n;
        if (!read_number(n, "f64")) return false;
        switch (n.kind) {
            case Number::Kind::uint:
                out = static_cast<double>(n.u);
                return true;
            case Number::Kind::int_:
                out = static_cast<double>(n.i);
                return true;
            case Number::Kind::dbl:
                out = n.d;
                return true;
        }
        return false;
    }

    template <class T, class ReadElement>
    bool read_list(std::vector<T>& out, ReadElement read_element) {
        int b = cur_.skip_ws();
        if (b != '[') return wrong_kind(b, "a sequence");
        cur_.bump();
        for (bool first = true;;) {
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
        const int b = cur_.skip_ws();
        if (b == '{') return read_object_form(out);
        if (b == '[') return read_array_form(out);
        return wrong_kind(b, RecordShape<T>::name);
    }

  private:
    // A value of another kind than `expected` starts at byte b (or the input ended).
    bool wrong_kind(int b, std::string_view expected) {
        // At end of input the failure is an unexpected end of a value, not a type mismatch.
        if (b == eof) return cur_.fail_peeked(SyntaxError::eof_value);
        return cur_.fail_invalid_type(expected);
    }

    bool read_number(Number& n, std::string_view expected) {
        const int b = cur_.skip_ws();
        if (b != '-' && (b < '0' || b > '9')) return wrong_kind(b, expected);
        return cur_.parse_number(n);
    }

    bool invalid_value(const Number& n, std::string_view expected) {
        // A number of the right kind but out of range; reported at the cursor's index once the
        // number has been parsed.
        return cur_.fail_message(
            json::invalid_value_message(json::detail::describe_number(n), expected), cur_.index());
    }

    bool invalid_type(const Number& n, std::string_view expected) {
        // A number of the wrong kind, e.g. a dbl where an integer is expected.
        return cur_.fail_message(
            json::invalid_type_message(json::detail::describe_number(n), expected), cur_.index());
    }

    template <class T>
    bool read_object_form(T& out) {
        const auto& fields = field_shapes<T>;
        const auto& readers = FieldReaders<T>::readers;
        static_assert(field_count<T> <= 32, "the fields seen are kept in 32 bits");
        cur_.bump();
        std::uint32_t seen = 0;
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
            // Example for Asset {"name":"a","id":"b"}: with hint 0, id is expected, so the plain
            // match fails; the parsed name is found at f 1 and hint becomes 2. At the next member
            // hint wraps to 0 and id matches directly.
            if (hint == fields.size()) hint = 0;
            if (cur_.take_plain_name(plain_names<T>[hint])) {
                field = hint++;
            } else {
                std::string_view name;
                if (!cur_.parse_string(scratch_, name)) return false;
                // The scan starts at hint and wraps, testing every field once; field stays
                // fields.size() when no key matches.
                for (std::size_t k = 0, f = hint; k < fields.size(); ++k, ++f) {
                    if (f == fields.size()) f = 0;
                    if (same_key(fields[f].key, name)) {
                        field = f;
                        hint = f + 1;
                        break;
                    }
                }
            }
            // A duplicate is caught right after its key, before the colon or the value is read.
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
            if (field < fields.size()) {
                if (!readers[field](*this, out)) return false;
                seen |= 1u << field;
            } else if (!cur_.skip_value()) {
                return false;
            }
        }
        cur_.bump();  // the closing brace
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (fields[f].required && (seen & (1u << f)) == 0)
                return cur_.fail_message(json::missing_field_message(fields[f].key), cur_.index());
        return true;
    }

    template <class T>
    bool read_array_form(T& out) {
        const auto& fields = field_shapes<T>;
        const auto& readers = FieldReaders<T>::readers;
        cur_.bump();
        bool first = true;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int b = cur_.next_item(first, ']');
            if (b == json::detail::failed) return false;
            if (b == ']') {
                // No element left: a default applies, a required field ends the read.
                if (!fields[f].required) continue;
                cur_.bump();
                return cur_.fail_message(
                    json::invalid_length_message(f, RecordShape<T>::array_name), cur_.index());
            }
            if (!readers[f](*this, out)) return false;
        }
        // After the last field only ] may follow: for Asset, ["a","b","c"] fails as trailing
        // characters at the third string, and ["a","b",] fails as a trailing comma.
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
    std::string scratch_;
};

template <class T>
bool read_record_element(RecordReader& r, T& out) {
    return r.read_record(out);
}

bool read_text_element(RecordReader& r, std::string& out) {
    return r.read_text(out);
}

// A field's value, by the type of its member.
bool read_value(RecordReader& r, std::string& out) {
    return r.read_text(out);
}
bool read_value(RecordReader& r, bool& out) {
    return r.read_bool(out);
}
bool read_value(RecordReader& r, std::int64_t& out) {
    return r.read_i64(out);
}
bool read_value(RecordReader& r, std::uint32_t& out) {
    return r.read_u32(out);
}
bool read_value(RecordReader& r, std::uint64_t& out) {
    return r.read_u64(out);
}
bool read_value(RecordReader& r, double& out) {
    return r.read_f64(out);
}
// Picked over the vector<T> template below for string lists, because a non-template function wins
// over a template when both match equally well.
bool read_value(RecordReader& r, std::vector<std::string>& out) {
    return r.read_list(out, read_text_element);
}
template <class T>
bool read_value(RecordReader& r, std::vector<T>& out) {
    return r.read_list(out, read_record_element<T>);
}
// Constrained to record types, so a member of any other type has no matching overload and does not
// compile.
template <class T>
requires is_record<T>
bool read_value(RecordReader& r, T& out) {
    return r.read_record(out);
}

template <class T, std::size_t I>
bool read_field(RecordReader& r, T& record) {
    // Reads into the member that field_at<T, I> points to, so the Ith reader fills the Ith field.
    return read_value(r, record.*(field_at<T, I>.member));
}

template <class T>
struct FieldReaders {
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldReader<T>, sizeof...(I)>{read_field<T, I>...};
    }
    (std::make_index_sequence<field_count<T>>());
};

template <class T>
bool read_top(RecordReader& r, T& out) {
    return r.read_record(out);
}

template <class T>
bool read_top(RecordReader& r, std::vector<T>& out) {
    return r.read_list(out, read_record_element<T>);
}

}  // namespace

template <class T>
ReadResult<T> read_document(std::string_view input) {
    RecordReader reader(input);
    T value{};
    if (!read_top(reader, value) || !reader.at_end()) return tl::unexpected(reader.failure());
    return value;
}

// The template is defined only in this file, so these nine types are the only ones other files can
// read.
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
