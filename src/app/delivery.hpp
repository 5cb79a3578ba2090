// Handing the approved clips back to Resolve: the four delivery requests ("markers",
// "timelines", "trailer", "render") and the approved-clip filters they and the manifest use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/types.hpp"
#include "engine/records/records.hpp"

namespace moxtel::app {

inline constexpr std::string_view no_approved_clip_text = "Approve at least one clip first.";

// The delivery settings a request carries: the four texts and the hook length as the edit
// fields hold them, the sizes and the reframe flag as the recipe holds them.
struct DeliverySettings {
    std::string_view folder;
    std::string_view preset;
    std::string_view title_asset;
    std::string_view effect_asset;
    double hook_seconds = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool smart_reframe = false;
};

[[nodiscard]] DeliverySettings delivery_settings(const AppState& state);

// From `position` on, skips unapproved clips; yields a copy of the next approved clip and
// leaves `position` just past it, or nothing at the end of the list.
[[nodiscard]] std::optional<engine::Clip> next_approved_clip(const std::vector<engine::Clip>& clips,
                                                             std::size_t& position);

// An approved clip as delivery sends it: the clip itself, with its widened positions.
struct WidenedClip {
    const engine::Clip* clip = nullptr;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The approved clips in list order, start lowered by `before` (never below frame 0) and end
// raised by `after` (never beyond `timeline_end`), without copying them. The arithmetic
// saturates at the ends of the 64-bit range instead of wrapping.
[[nodiscard]] std::vector<WidenedClip> widen_approved(const std::vector<engine::Clip>& clips,
                                                      std::int64_t timeline_end,
                                                      std::int64_t before, std::int64_t after);

// The same as full copies of the clips, drawn one by one from next_approved_clip.
[[nodiscard]] std::vector<engine::Clip> widen_approved_clips(const std::vector<engine::Clip>& clips,
                                                             std::int64_t timeline_end,
                                                             std::int64_t before,
                                                             std::int64_t after);

// The approved clips themselves, in list order, nothing copied or widened.
[[nodiscard]] std::vector<std::reference_wrapper<const engine::Clip>> collect_approved_clips(
    const std::vector<engine::Clip>& clips);

// The request's twelve members for `op`. The clips are written straight into the request's
// compact text: a tree per clip would cost several times the writing itself.
[[nodiscard]] bridge::BridgeRequest build_delivery_request(std::string_view op,
                                                           const engine::Snapshot& snapshot,
                                                           const std::vector<WidenedClip>& clips,
                                                           const DeliverySettings& settings);

// Widens the approved clips and hands the request to send_request, or refuses with
// "Approve at least one clip first." when none is approved.
void send_delivery_request(AppState& state, std::string_view op);

// The delivery manifest: the approved clips with their own positions, pretty printed; "[]"
// when none is approved.
[[nodiscard]] std::string delivery_manifest(const std::vector<engine::Clip>& clips);

}  // namespace moxtel::app
