// The strict reader of records from JSON text: one pass, one byte of look-ahead, the first
// fault ends the read and no partial record is ever returned.
#pragma once

#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/json/json_errors.hpp"
#include "engine/records/records.hpp"

namespace moxtel::engine {

template <class T>
using ReadResult = tl::expected<T, json::ReadFailure>;

// A whole document: one value of type T with optional whitespace around it. T is one of
// Session, Recipe, Snapshot, Segment, Asset, Clip, Selection, std::vector<Selection> or
// std::vector<Clip>.
template <class T>
[[nodiscard]] ReadResult<T> read_document(std::string_view input);

extern template ReadResult<Session> read_document<Session>(std::string_view);
extern template ReadResult<Recipe> read_document<Recipe>(std::string_view);
extern template ReadResult<Snapshot> read_document<Snapshot>(std::string_view);
extern template ReadResult<Segment> read_document<Segment>(std::string_view);
extern template ReadResult<Asset> read_document<Asset>(std::string_view);
extern template ReadResult<Clip> read_document<Clip>(std::string_view);
extern template ReadResult<Selection> read_document<Selection>(std::string_view);
extern template ReadResult<std::vector<Selection>> read_document<std::vector<Selection>>(
    std::string_view);
extern template ReadResult<std::vector<Clip>> read_document<std::vector<Clip>>(std::string_view);

[[nodiscard]] inline ReadResult<Session> read_session(std::string_view input) {
    return read_document<Session>(input);
}
[[nodiscard]] inline ReadResult<Recipe> read_recipe(std::string_view input) {
    return read_document<Recipe>(input);
}

}  // namespace moxtel::engine
