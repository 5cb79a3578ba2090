// A parsed JSON value: requests and replies of the connector, and a clip inside delivery
// requests. Objects hold each key once, in ascending byte order of the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/json/json_write.hpp"

namespace moxtel::engine::json {

struct Value;
struct Member;

using Array = std::vector<Value>;

// Members sorted by key (byte order). Inserting an existing key replaces its value.
class Object {
  public:
    Object() = default;

    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    void insert_or_assign(std::string key, Value value);

    // Takes members in any order; a key given twice keeps the later value.
    static Object from_members(std::vector<Member> members);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const Member* begin() const;
    [[nodiscard]] const Member* end() const;
    [[nodiscard]] Member* begin();
    [[nodiscard]] Member* end();

    bool operator==(const Object&) const;

  private:
    std::vector<Member> members_;
};

struct Null {
    bool operator==(const Null&) const = default;
};

// Compact JSON text this program wrote itself, written out unchanged by the compact writer:
// a request's long list travels this way without a tree of its own. Reading never makes one.
// Immutable; copies share the bytes.
class RawJson {
  public:
    explicit RawJson(ByteBuffer bytes)
        : bytes_(std::make_shared<const ByteBuffer>(std::move(bytes))) {}
    explicit RawJson(std::string_view text) : RawJson(from_text(text)) {}

    [[nodiscard]] std::string_view text() const { return bytes_->view(); }
    bool operator==(const RawJson& other) const { return text() == other.text(); }

  private:
    static ByteBuffer from_text(std::string_view text) {
        ByteBuffer bytes;
        bytes.append(text);
        return bytes;
    }

    std::shared_ptr<const ByteBuffer> bytes_;
};

// A number keeps the kind its text gave it: non-negative integer, negative integer or double.
struct Value {
    enum class Kind : std::uint8_t { null, boolean, uint, int_, dbl, string, array, object, raw };

    std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object,
                 RawJson>
        data;

    // Defined below, once Member is complete.
    Value();
    Value(Null);
    Value(bool b);
    Value(std::uint64_t u);
    // Non-negative values are held as the non-negative integer kind.
    Value(std::int64_t i);
    Value(int i);
    Value(double d);
    Value(std::string s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);
    Value(RawJson r);

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(data.index()); }
    [[nodiscard]] bool is_null() const { return kind() == Kind::null; }
    [[nodiscard]] const bool* if_bool() const { return std::get_if<bool>(&data); }
    [[nodiscard]] const std::uint64_t* if_uint() const { return std::get_if<std::uint64_t>(&data); }
    [[nodiscard]] const std::int64_t* if_int() const { return std::get_if<std::int64_t>(&data); }
    [[nodiscard]] const double* if_double() const { return std::get_if<double>(&data); }
    [[nodiscard]] const std::string* if_string() const { return std::get_if<std::string>(&data); }
    [[nodiscard]] const Array* if_array() const { return std::get_if<Array>(&data); }
    [[nodiscard]] const Object* if_object() const { return std::get_if<Object>(&data); }
    [[nodiscard]] std::string* if_string() { return std::get_if<std::string>(&data); }
    [[nodiscard]] Array* if_array() { return std::get_if<Array>(&data); }
    [[nodiscard]] Object* if_object() { return std::get_if<Object>(&data); }

    // The member `key` of an object; nullptr for a missing key or a value that is no object.
    [[nodiscard]] const Value* member(std::string_view key) const;

    bool operator==(const Value&) const = default;
};

struct Member {
    std::string key;
    Value value;

    bool operator==(const Member&) const = default;
};

inline std::size_t Object::size() const {
    return members_.size();
}
inline bool Object::empty() const {
    return members_.empty();
}
inline const Member* Object::begin() const {
    return members_.data();
}
inline const Member* Object::end() const {
    return members_.data() + members_.size();
}
inline Member* Object::begin() {
    return members_.data();
}
inline Member* Object::end() {
    return members_.data() + members_.size();
}

inline Value::Value() = default;
inline Value::Value(Null) {}
inline Value::Value(bool b) : data(b) {}
inline Value::Value(std::uint64_t u) : data(u) {}
inline Value::Value(std::int64_t i) {
    if (i >= 0)
        data = static_cast<std::uint64_t>(i);
    else
        data = i;
}
inline Value::Value(int i) : Value(static_cast<std::int64_t>(i)) {}
inline Value::Value(double d) : data(d) {}
inline Value::Value(std::string s) : data(std::move(s)) {}
inline Value::Value(const char* s) : data(std::string(s)) {}
inline Value::Value(Array a) : data(std::move(a)) {}
inline Value::Value(Object o) : data(std::move(o)) {}
inline Value::Value(RawJson r) : data(std::move(r)) {}

// Compact text: no whitespace, keys in byte order at every level (the request-file form).
[[nodiscard]] std::string write_compact(const Value& value);
void append_compact(std::string& out, const Value& value);
// The same into a byte buffer, for large requests written straight to a file.
void append_compact(ByteBuffer& out, const Value& value);

}  // namespace moxtel::engine::json
