// The AI selections work area: the identity-based prompt for an outside assistant, and the
// three imports of pasted text (the assistant's JSON answer, legacy START:/END: text, timed
// BLOCK text), each applied whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "engine/records/records.hpp"

namespace moxtel::app {

// Recipe.prompt_mode values.
struct Workflow {
    static constexpr std::uint64_t Clips = 0;
    static constexpr std::uint64_t Trailer = 1;
    static constexpr std::uint64_t BilingualTakeReview = 2;
};

inline constexpr std::string_view trailer_preamble =
    "Create a trailer with snippets ordered for narrative impact.\n";
inline constexpr std::string_view bilingual_preamble =
    "Review every take and sentence. Add translation, take_status (Good Take / Bad Take / "
    "Abandoned), and reel fields. Original transcript IDs determine footage; labels remain "
    "suggestions for human approval.\n";

inline constexpr std::string_view prompt_copied_text =
    "Prompt copied. For very long transcripts, select smaller source sections first.";
inline constexpr std::string_view legacy_imported_text =
    "Legacy selections expanded into explicit take candidates.";
inline constexpr std::string_view timed_blocks_imported_text =
    "Timed take blocks imported. Review their boundaries.";

// The menu text of a workflow; values above 2 (only ever read from a file) show the last.
[[nodiscard]] std::string_view workflow_menu_text(std::uint64_t mode);
// The text put before the prompt: none for Clips and for values above 2.
[[nodiscard]] std::string_view workflow_preamble(std::uint64_t mode);
// Stores a chosen workflow; the session is dirty only when the value changes.
void choose_workflow(AppState& state, std::uint64_t mode);

// The segments that lie wholly within [first, last], in their order.
[[nodiscard]] std::vector<engine::Segment> keep_segments_in_range(
    const std::vector<engine::Segment>& segments, std::int64_t first, std::int64_t last);

// The whole prompt: the workflow's preamble, then the identity prompt of the transcript,
// limited to the frame range when its first frame is less than its last.
[[nodiscard]] std::string workflow_prompt(const AppState& state);
// Puts the prompt on the clipboard and says so.
void copy_id_prompt(AppState& state);

// The pasted answer without white space and code fences around it.
[[nodiscard]] std::string_view clean_selection_reply(std::string_view text);

void import_selection_reply(AppState& state);
void import_legacy_selections(AppState& state);
void import_timed_blocks(AppState& state);

}  // namespace moxtel::app
