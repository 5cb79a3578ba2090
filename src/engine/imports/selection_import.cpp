/*
 * Turns an assistant's JSON answer into unapproved clips by looking up each selection's start and
 * end segment identities in the snapshot's transcript, and builds the prompt text that lists those
 * segments. import_selection_json reads the array, builds one lookup over snapshot.segments and
 * resolves each selection in array order. The lookup's keys are views into the segments' id
 * strings and its values point at the segments themselves, so it is only usable while that vector
 * stays unchanged.
 */
#include "engine/imports/selection_import.hpp"

#include "engine/json/json_write.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/stable_id.hpp"

namespace moxtel::engine {

namespace {

// Everything after the clip count up to the first segment line: 256 bytes.
constexpr std::string_view prompt_instructions =
    " compelling, self-contained clips. Repeated dialogue has separate IDs: choose an explicit "
    "occurrence. Do not invent IDs or timestamps. Return ONLY a JSON array: "
    R"([{"title":"Title","hook":"Hook","start_id":"S_...","end_id":"S_..."}])"
    ". Keep original meaning.\n\n";
// The build fails if the instruction text changes length, so the 256-byte size stated above cannot
// drift from the text.
static_assert(prompt_instructions.size() == 256);

constexpr std::string_view en_dash = "\xE2\x80\x93";

}  // namespace

SegmentLookup make_segment_lookup(const std::vector<Segment>& segments) {
    SegmentLookup lookup;
    lookup.reserve(segments.size());
    // insert_or_assign lets a later segment with a repeated id replace the earlier one; the key
    // views s.id rather than copying it.
    for (const Segment& s : segments) lookup.insert_or_assign(std::string_view(s.id), &s);
    return lookup;
}

tl::expected<Clip, std::string> resolve_selection(const SegmentLookup& lookup,
                                                  const Snapshot& snapshot, Selection selection) {
    const auto first = lookup.find(selection.start_id);
    if (first == lookup.end()) return tl::unexpected("Unknown ID: " + selection.start_id);
    const auto last = lookup.find(selection.end_id);
    if (last == lookup.end()) return tl::unexpected("Unknown ID: " + selection.end_id);
    const Segment& start_unit = *first->second;
    const Segment& end_unit = *last->second;
    // The range runs from the start segment's start to the end segment's end, so the two may
    // overlap. For example, a start segment spanning 100 to 150 and an end segment spanning 90 to
    // 120 pass, since 120 > 100; an end segment ending at 100 or earlier fails, as does any pair
    // from two sources.
    if (end_unit.end <= start_unit.start || start_unit.source != end_unit.source)
        return tl::unexpected("Invalid or cross-source range: " + selection.title);

    Clip clip;
    // The identity is computed while selection.title is still intact, before the title is moved
    // into the clip below.
    clip.id = make_stable_id(snapshot.timeline_id, start_unit.start, end_unit.end, selection.title);
    clip.title = std::move(selection.title);
    clip.hook = std::move(selection.hook);
    clip.start = start_unit.start;
    clip.end = end_unit.end;
    clip.approved = false;
    clip.status = "ID selection \xE2\x80\xA2 review required";
    clip.translation = std::move(selection.translation);
    clip.take_status = std::move(selection.take_status);
    clip.reel = std::move(selection.reel);
    return clip;
}

tl::expected<std::vector<Clip>, std::string> import_selection_json(std::string_view text,
                                                                   const Snapshot& snapshot) {
    auto selections = read_document<std::vector<Selection>>(text);
    if (!selections) return tl::unexpected("Invalid selection JSON: " + selections.error().text());

    const SegmentLookup lookup = make_segment_lookup(snapshot.segments);
    std::vector<Clip> clips;
    clips.reserve(selections->size());
    for (Selection& selection : *selections) {
        auto clip = resolve_selection(lookup, snapshot, std::move(selection));
        // The first selection that fails to resolve ends the import; clips resolved before it are
        // discarded with the vector.
        if (!clip) return tl::unexpected(std::move(clip.error()));
        clips.push_back(std::move(*clip));
    }
    return clips;
}

// For example, a segment with id "S_1", start 10, end 20, speaker "A" and text "Hi" adds "S_1
// [10", the en_dash bytes, "20] A: Hi" and a line feed, after "Find ", the count and the
// instruction text.
std::string build_id_prompt(const Snapshot& snapshot, std::uint64_t clip_count) {
    std::string out = "Find ";
    json::append_uint(out, clip_count);
    out += prompt_instructions;
    for (const Segment& s : snapshot.segments) {
        out += s.id;
        out += " [";
        json::append_int(out, s.start);
        out += en_dash;
        json::append_int(out, s.end);
        out += "] ";
        out += s.speaker;
        out += ": ";
        out += s.text;
        out += '\n';
    }
    return out;
}

}  // namespace moxtel::engine
