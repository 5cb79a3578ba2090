/*
 * Maps a JSON value to a snapshot-tree result; each call returns the error side with a message.
 */
#include "engine/tree_read.hpp"

namespace moxtel::engine {

TreeResult<Snapshot> read_snapshot_tree(json::Value) { return tl::unexpected(std::string("not implemented")); }

}  // namespace moxtel::engine
