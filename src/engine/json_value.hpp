// A parsed JSON value: requests and replies of the connector, and a clip inside delivery
// requests. Objects hold each key once, in ascending byte order of the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace moxtel::engine::json {

struct Value;
struct Member;

using Array = std::vector<Value>;

// Members sorted by key (byte order). Inserting an existing key replaces its value.
class Object {
public:
    // Special members and the accessors are defined below Member: clang instantiates the
    // constexpr members of vector<Member> where they are first used, while Member is incomplete.
    Object();
    ~Object();
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;

    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    void insert_or_assign(std::string key, Value value);

    // Takes members in any order; a key given twice keeps the later value.
    static Object from_members(std::vector<Member> members);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] std::vector<Member>::const_iterator begin() const;
    [[nodiscard]] std::vector<Member>::const_iterator end() const;
    [[nodiscard]] std::vector<Member>::iterator begin();
    [[nodiscard]] std::vector<Member>::iterator end();

    bool operator==(const Object&) const;

private:
    std::vector<Member> members_;
};

struct Null {
    bool operator==(const Null&) const = default;
};

// A number keeps the kind its text gave it: non-negative integer, negative integer or double.
struct Value {
    enum class Kind : std::uint8_t { null, boolean, uint, int_, dbl, string, array, object };

    std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data;

    Value() = default;
    Value(Null) {}
    Value(bool b) : data(b) {}
    Value(std::uint64_t u) : data(u) {}
    // Non-negative values are held as the non-negative integer kind.
    Value(std::int64_t i) {
        if (i >= 0) data = static_cast<std::uint64_t>(i);
        else data = i;
    }
    Value(int i) : Value(static_cast<std::int64_t>(i)) {}
    Value(double d) : data(d) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}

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

inline Object::Object() = default;
inline Object::~Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
inline std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
inline std::vector<Member>::iterator Object::begin() { return members_.begin(); }
inline std::vector<Member>::iterator Object::end() { return members_.end(); }

// Compact text: no whitespace, keys in byte order at every level (the request-file form).
[[nodiscard]] std::string write_compact(const Value& value);
void append_compact(std::string& out, const Value& value);

}  // namespace moxtel::engine::json
