// Applying what the connector's worker sends back: status texts, and a new timeline snapshot.
#pragma once

#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "bridge/types.hpp"

namespace moxtel::app {

// Clears busy and applies one result of the request recorded in pending_op.
void apply_result(AppState& state, bridge::BridgeResult result);

// Installs the "snapshot" member of a successful reply (identities recomputed, backup of a
// timeline that is left, unapproval on a changed fingerprint).
void install_snapshot(AppState& state, const bridge::BridgeResponse& reply);

// "session-{}.json" with "/", ":" and "\" of the timeline identity replaced by "_". An identity
// that cannot be a file name (a NUL byte, or a name longer than 255 bytes) gets the short name.
[[nodiscard]] std::string timeline_backup_name(std::string_view timeline_id);

// "session-{start}-{digest}.json": at most 48 bytes of the identity's start (NUL, control
// characters, malformed bytes, "/", ":" and "\" each become "_") and 16 hex digits of the
// SHA-256 of the whole identity.
[[nodiscard]] std::string short_timeline_backup_name(std::string_view timeline_id);

}  // namespace moxtel::app
