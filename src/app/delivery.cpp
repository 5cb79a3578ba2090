/*
 * Turns the session's approved clips into delivery requests and a delivery manifest. For requests,
 * each approved clip is widened by the recipe's handles and clamped to 0…timeline end, then
 * written as compact JSON together with the snapshot's identity and the delivery settings. The
 * manifest writes the approved clips with their stored frames in pretty JSON. Approval is decided
 * by clip_is_approved, and list order is kept everywhere.
 */
#include "app/delivery.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/json/json_write.hpp"
#include "engine/records/record_write.hpp"

namespace moxtel::app {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

// Handles come from recipe files, so any 64-bit value can arrive here: saturate, never wrap.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    // Subtracting a positive b can only overflow downward, and a negative b only upward. For
    // example, min+1 minus 5 gives min.
    if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? Limits::min() : Limits::max();
    return out;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    // Adding a positive b can only overflow upward, so the result saturates to max, and a negative
    // b saturates to min.
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? Limits::max() : Limits::min();
    return out;
}

}  // namespace

DeliverySettings delivery_settings(const AppState& state) {
    const engine::Recipe& recipe = state.session.recipe;
    // Positional initialisation: the order must match DeliverySettings' fields. The texts and hook
    // seconds come from the edit fields, while width, height and reframe come from the recipe.
    return DeliverySettings{
        state.folder_edit,       state.preset_edit, state.title_asset_edit, state.effect_asset_edit,
        state.hook_seconds_edit, recipe.width,      recipe.height,          recipe.smart_reframe};
}

std::optional<engine::Clip> next_approved_clip(const std::vector<engine::Clip>& clips,
                                               std::size_t& position) {
    // position is an in/out cursor that is advanced past each clip examined, including the one
    // returned, so the next call resumes after it. At the end it equals clips.size() and nullopt
    // is returned.
    while (position < clips.size()) {
        const engine::Clip& clip = clips[position++];
        if (clip_is_approved(clip)) return clip;
    }
    return std::nullopt;
}

namespace {

WidenedClip widen(const engine::Clip& clip, std::int64_t timeline_end, std::int64_t before,
                  std::int64_t after) {
    const std::int64_t start = saturating_sub(clip.start, before);
    const std::int64_t end = saturating_add(clip.end, after);
    // For example, a clip 10…50 with handles 24/24 and timeline end 60 becomes 0…60. The pointer
    // refers into the caller's clip, so it is valid only while that clip stays in place.
    return WidenedClip{&clip, start <= 0 ? 0 : start, timeline_end < end ? timeline_end : end};
}

}  // namespace

std::vector<WidenedClip> widen_approved(const std::vector<engine::Clip>& clips,
                                        std::int64_t timeline_end, std::int64_t before,
                                        std::int64_t after) {
    std::vector<WidenedClip> widened;
    for (const engine::Clip& clip : clips)
        if (clip_is_approved(clip)) widened.push_back(widen(clip, timeline_end, before, after));
    return widened;
}

std::vector<engine::Clip> widen_approved_clips(const std::vector<engine::Clip>& clips,
                                               std::int64_t timeline_end, std::int64_t before,
                                               std::int64_t after) {
    std::vector<engine::Clip> widened;
    std::size_t position = 0;
    while (auto clip = next_approved_clip(clips, position)) {
        const WidenedClip range = widen(*clip, timeline_end, before, after);
        // The copy gets the widened range in place of its own; only range.start and range.end are
        // used from it.
        clip->start = range.start;
        clip->end = range.end;
        widened.push_back(std::move(*clip));
    }
    return widened;
}

std::vector<std::reference_wrapper<const engine::Clip>> collect_approved_clips(
    const std::vector<engine::Clip>& clips) {
    std::vector<std::reference_wrapper<const engine::Clip>> approved;
    for (const engine::Clip& clip : clips)
        if (clip_is_approved(clip)) approved.emplace_back(clip);
    return approved;
}

bridge::BridgeRequest build_delivery_request(std::string_view op, const engine::Snapshot& snapshot,
                                             const std::vector<WidenedClip>& clips,
                                             const DeliverySettings& settings) {
    // Sized once: the clips' texts and their keys and numbers, escapes aside.
    std::size_t size = 2;
    for (const WidenedClip& widened : clips) {
        const engine::Clip& c = *widened.clip;
        size += 200 + c.id.size() + c.title.size() + c.hook.size() + c.status.size() +
                c.translation.size() + c.take_status.size() + c.reel.size();
    }
    engine::json::ByteBuffer text;
    text.room(size);
    // 2 of the reserved bytes are these brackets, and the per-clip 200 bytes cover the keys and
    // numbers.
    text.append("[");
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (i > 0) text.append(",");
        // Each clip is written with its widened start and end, not its stored frames.
        engine::append_clip_compact(text, *clips[i].clip, clips[i].start, clips[i].end);
    }
    text.append("]");

    std::vector<engine::json::Member> members;
    // Exactly twelve members are pushed below.
    members.reserve(12);
    members.push_back({"op", std::string(op)});
    // The timeline id and fingerprint let the connector check that the timeline is still the one
    // the clips were found in.
    members.push_back({"timeline_id", snapshot.timeline_id});
    members.push_back({"fingerprint", snapshot.fingerprint});
    // The clips array goes in as text that is already written JSON, so it is not escaped again.
    members.push_back({"clips", engine::json::RawJson(std::move(text))});
    members.push_back({"folder", std::string(settings.folder)});
    members.push_back({"preset", std::string(settings.preset)});
    members.push_back({"title_asset", std::string(settings.title_asset)});
    members.push_back({"effect_asset", std::string(settings.effect_asset)});
    // The writer turns a value that is not finite into null.
    members.push_back({"hook_seconds", settings.hook_seconds});
    members.push_back({"width", static_cast<std::uint64_t>(settings.width)});
    members.push_back({"height", static_cast<std::uint64_t>(settings.height)});
    members.push_back({"smart_reframe", settings.smart_reframe});
    return engine::json::Object::from_members(std::move(members));
}

void send_delivery_request(AppState& state, std::string_view op) {
    const engine::Session& session = state.session;
    const std::vector<WidenedClip> clips = widen_approved(
        session.clips, session.snapshot.end, session.recipe.before, session.recipe.after);
    // With no approved clip, only the status changes and no request is sent.
    if (clips.empty()) {
        state.status = std::string(no_approved_clip_text);
        return;
    }
    send_request(state,
                 build_delivery_request(op, session.snapshot, clips, delivery_settings(state)));
}

std::string delivery_manifest(const std::vector<engine::Clip>& clips) {
    engine::json::PrettyWriter writer;
    writer.begin_array();
    // The approved clips are written in list order with their stored frames; handles and the
    // timeline end play no part.
    for (const engine::Clip& clip : collect_approved_clips(clips)) {
        writer.element();
        engine::write_clip(writer, clip);
    }
    writer.end_array();
    return writer.take();
}

}  // namespace moxtel::app
