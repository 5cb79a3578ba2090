/*
 * Builds a Value tree from JSON bytes by recursive descent over a detail::Cursor, which skips
 * whitespace, scans literals, strings and numbers, and keeps the failure. Each step returns false
 * on failure and its caller returns at once, so document() reports whatever the cursor recorded.
 * Object members are gathered in source order and handed to Object::from_members, which sorts them
 * and resolves repeated keys.
 */
#include "engine/json/json_parse.hpp"

#include "engine/json/json_cursor.hpp"

namespace moxtel::engine::json {

namespace {

using detail::Cursor;
using detail::eof;

class TreeParser {
  public:
    explicit TreeParser(std::string_view input) : cur_(input) {}

    // The input must hold exactly one value. After it only whitespace may remain; otherwise
    // trailing_characters is reported at the first extra byte.
    tl::expected<Value, ReadFailure> document() {
        Value value;
        if (!parse_value(value)) return tl::unexpected(cur_.failure());
        if (cur_.skip_ws() != eof) {
            cur_.fail_peeked(SyntaxError::trailing_characters);
            return tl::unexpected(cur_.failure());
        }
        return value;
    }

  private:
    static constexpr int max_depth = 128;

    // Dispatches on the first non-whitespace byte. A literal bumps its first letter and matches
    // the rest with parse_ident.
    bool parse_value(Value& out) {
        const int b = cur_.skip_ws();
        switch (b) {
            case eof:
                return cur_.fail_peeked(SyntaxError::eof_value);
            case 'n':
                cur_.bump();
                if (!cur_.parse_ident("ull")) return false;
                out = Value();
                return true;
            case 't':
                cur_.bump();
                if (!cur_.parse_ident("rue")) return false;
                out = Value(true);
                return true;
            case 'f':
                cur_.bump();
                if (!cur_.parse_ident("alse")) return false;
                out = Value(false);
                return true;
            case '"': {
                cur_.bump();
                std::string_view text;
                // The text is copied into its own string at once, because scratch_ is shared by
                // every later parse_string call.
                if (!cur_.parse_string(scratch_, text)) return false;
                out = Value(std::string(text));
                return true;
            }
            case '[':
                return parse_array(out);
            case '{':
                return parse_object(out);
            default:
                break;
        }
        if (b != '-' && (b < '0' || b > '9')) return cur_.fail_peeked(SyntaxError::expected_value);
        detail::Number n;
        if (!cur_.parse_number(n)) return false;
        switch (n.kind) {
            case detail::Number::Kind::uint:
                out = Value(n.u);
                break;
            case detail::Number::Kind::int_:
                // Assigned to data directly, so the signed kind from the cursor is stored as it
                // is, without the Value(int64_t) constructor moving non-negative values to uint.
                out.data = n.i;
                break;
            case detail::Number::Kind::dbl:
                out = Value(n.d);
                break;
        }
        return true;
    }

    // At an opening bracket: counts the level, failing at the one beyond the limit.
    bool enter() {
        // depth_ is raised before the check, and the bracket is bumped only on success. After a
        // failure depth_ stays raised, which is harmless because a TreeParser reads one document.
        if (++depth_ >= max_depth) return cur_.fail_peeked(SyntaxError::recursion_limit);
        cur_.bump();
        return true;
    }

    bool parse_array(Value& out) {
        if (!enter()) return false;
        Array elements;
        for (bool first = true;;) {
            // next_item yields detail::failed, the closing byte, or the first byte of the next
            // item.
            const int b = cur_.next_item(first, ']');
            if (b == detail::failed) return false;
            if (b == ']') break;
            elements.emplace_back();
            if (!parse_value(elements.back())) return false;
        }
        cur_.bump();
        --depth_;
        out = Value(std::move(elements));
        return true;
    }

    bool parse_object(Value& out) {
        if (!enter()) return false;
        std::vector<Member> members;
        for (bool first = true;;) {
            const int b = cur_.next_item(first, '}');
            if (b == detail::failed) return false;
            if (b == '}') break;
            if (b != '"') return cur_.fail_peeked(SyntaxError::key_must_be_string);
            cur_.bump();
            std::string_view key;
            if (!cur_.parse_string(scratch_, key)) return false;
            // The member is appended before its colon and value are read, and the value is then
            // parsed in place into members.back(). Repeated keys all stay in the vector until
            // from_members keeps the later one.
            members.push_back(Member{std::string(key), Value()});
            const int colon = cur_.skip_ws();
            if (colon == eof) return cur_.fail_peeked(SyntaxError::eof_object);
            if (colon != ':') return cur_.fail_peeked(SyntaxError::expected_colon);
            cur_.bump();
            if (!parse_value(members.back().value)) return false;
        }
        cur_.bump();
        --depth_;
        out = Value(Object::from_members(std::move(members)));
        return true;
    }

    Cursor cur_;
    std::string scratch_;
    int depth_ = 0;
};

}  // namespace

tl::expected<Value, ReadFailure> parse_value_tree(std::string_view input) {
    return TreeParser(input).document();
}

}  // namespace moxtel::engine::json
