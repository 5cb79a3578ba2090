#include "engine/json/json_describe.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "engine/json/json_write.hpp"
#include "engine/text/unicode.hpp"

namespace moxtel::engine::json {

namespace {
// True for code points that would print invisibly or confusingly: controls, format and private-use
// characters, unassigned ones, separators and combining marks. The plain space is exempt even
// though it is a space separator.
bool needs_brace_escape(char32_t cp) {
    if (cp == ' ') return false;
    const auto c = static_cast<UChar32>(cp);
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            break;
    }
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}
}  // namespace

std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // decode_utf8 advances pos past the code point, so start to pos covers its raw bytes.
        const char32_t cp = unicode::decode_utf8(text, pos);
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case 0:
                out += "\\0";
                continue;
            default:
                break;
        }
        if ((cp >= 0x20 && cp < 0x7F) || !needs_brace_escape(cp))
            out.append(text.substr(start, pos - start));
        else
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    }
    out.push_back('"');
    return out;
}

std::string describe_uint(std::uint64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string describe_int(std::int64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string describe_double(double value) {
    return fmt::format("floating point `{}`", format_double(value));
}

std::string_view describe_bool(bool value) {
    return value ? "boolean `true`" : "boolean `false`";
}

std::string describe_value(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null:
            return std::string(describe_null);
        case Value::Kind::boolean:
            return std::string(describe_bool(*value.if_bool()));
        case Value::Kind::uint:
            return describe_uint(*value.if_uint());
        case Value::Kind::int_:
            return describe_int(*value.if_int());
        case Value::Kind::dbl:
            return describe_double(*value.if_double());
        case Value::Kind::string:
            return describe_string(*value.if_string());
        case Value::Kind::array:
            return std::string(describe_array);
        case Value::Kind::object:
            return std::string(describe_object);
        // Written by this program, never read: no reader meets one.
        case Value::Kind::raw:
            return "JSON text";
    }
    // Reached only if kind() returns a value outside the enum; the result is then an empty string.
    return {};
}

}  // namespace moxtel::engine::json
