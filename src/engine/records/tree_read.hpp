// Records from a parsed value tree (the snapshot in the connector's reply). Messages are
// those of the text reader, without positions; members are visited in key order.
#pragma once

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "engine/json/json_value.hpp"
#include "engine/records/records.hpp"

namespace moxtel::engine {

template <class T>
using TreeResult = tl::expected<T, std::string>;

[[nodiscard]] TreeResult<Snapshot> read_snapshot_tree(json::Value value);
[[nodiscard]] TreeResult<Segment> read_segment_tree(json::Value value);
[[nodiscard]] TreeResult<Asset> read_asset_tree(json::Value value);

[[nodiscard]] TreeResult<Snapshot> read_snapshot_from_object(json::Object members);
[[nodiscard]] TreeResult<Segment> read_segment_from_object(json::Object members);
[[nodiscard]] TreeResult<Asset> read_asset_from_object(json::Object members);

[[nodiscard]] TreeResult<Snapshot> read_snapshot_from_array(json::Array elements);
[[nodiscard]] TreeResult<Segment> read_segment_from_array(json::Array elements);
[[nodiscard]] TreeResult<Asset> read_asset_from_array(json::Array elements);

[[nodiscard]] TreeResult<std::vector<Segment>> read_segment_list_from_tree(json::Array elements);
[[nodiscard]] TreeResult<std::vector<Asset>> read_asset_list_from_tree(json::Array elements);

}  // namespace moxtel::engine
