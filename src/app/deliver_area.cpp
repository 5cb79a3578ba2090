/*
 * Draws the Deliver work area each frame and runs the commands its buttons start. Some fields edit
 * copies kept on AppState (folder, preset, assets, hook seconds) and mark nothing dirty; others
 * write straight into the session's recipe and set state.dirty when they change. Each file command
 * is split in two: one part asks a dialog for a path, and a *_to or *_from part does the work on a
 * given path. The delivery buttons hand off to send_delivery_request or queue_render, and every
 * outcome is reported through state.status.
 */
#include "app/deliver_area.hpp"

#include <string>
#include <utility>

#include <imgui.h>

#include "app/delivery.hpp"
#include "app/ui.hpp"
#include "app/work_area.hpp"
#include "engine/records/record_write.hpp"
#include "platform/files.hpp"

namespace moxtel::app {

namespace {

// The text that stands for an empty asset field, both as the menu's first entry and as the
// fallback label of asset_menu_text.
constexpr std::string_view no_asset_text = "None";

// The ranges the fields hold their values to; a value outside them, such as one from a loaded
// recipe, is moved inside before its field is drawn.
constexpr double min_hook_seconds = 0.5;
constexpr double max_hook_seconds = 60.0;
constexpr std::int64_t max_handle = 1000;
constexpr std::uint32_t max_size = 16384;
constexpr float field_width = 110.0f;
constexpr float menu_width = 300.0f;

void row_label(std::string_view text) {
    // Aligns the label with the frame of the field that follows it on the same line, because
    // SameLine leaves the cursor there.
    ImGui::AlignTextToFramePadding();
    ui::label(text);
    ImGui::SameLine();
}

void wrapped_label(std::string_view text) {
    // A wrap position of 0 wraps the text at the right edge of the window.
    ImGui::PushTextWrapPos(0.0f);
    ui::label(text);
    ImGui::PopTextWrapPos();
}

// Brings a value read from a file into range and draws its field; true on either change.
template <class T, class Draw>
bool ranged_field(const char* label, T* value, T min, T max, Draw draw) {
    // Both steps run as separate statements, so the field is always drawn. Joining them as "bring
    // || draw" would skip drawing whenever the value was moved.
    const bool moved = ui::bring_into_range(value, min, max);
    ImGui::SetNextItemWidth(field_width);
    const bool dragged = draw(label, value, min, max);
    return moved || dragged;
}

bool i64_field(const char* label, std::int64_t* value, std::int64_t min, std::int64_t max) {
    // Adapts drag_i64 to the ranged_field call shape and fixes its drag speed; u32_field does the
    // same for drag_u32.
    return ranged_field(label, value, min, max,
                        [](const char* l, std::int64_t* v, auto lo, auto hi) {
                            return ui::drag_i64(l, v, 0.25f, lo, hi);
                        });
}

bool u32_field(const char* label, std::uint32_t* value, std::uint32_t min, std::uint32_t max) {
    return ranged_field(label, value, min, max,
                        [](const char* l, std::uint32_t* v, auto lo, auto hi) {
                            return ui::drag_u32(l, v, 0.25f, lo, hi);
                        });
}

void show_output_folder(AppState& state) {
    row_label("Output folder");
    ImGui::SetNextItemWidth(menu_width);
    // The folder is free text. "Choose…" replaces it, and a cancelled dialog leaves it as it is.
    ui::input_text("##output_folder", &state.folder_edit);
    ImGui::SameLine();
    if (ui::button("Choose…")) choose_output_folder(state);
}

void render_preset_menu(AppState& state) {
    ImGui::SetNextItemWidth(menu_width);
    // Returns early when the combo is closed, so EndCombo runs only after begin_combo has returned
    // true. A preset that is no longer listed stays in the field and is still shown.
    if (!ui::begin_combo("Render preset", state.preset_edit)) return;
    const std::vector<std::string>& presets = state.session.snapshot.presets;
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (ui::menu_item(i, presets[i], presets[i] == state.preset_edit))
            state.preset_edit = presets[i];
    ImGui::EndCombo();
}

void asset_menu(const char* label, std::string& field, const std::vector<engine::Asset>& assets) {
    ImGui::SetNextItemWidth(menu_width);
    // The field holds an asset id, not a name. The combo shows the matching name, and the "None"
    // entry clears the field to mean no asset.
    if (!ui::begin_combo(label, asset_menu_text(assets, field))) return;
    const std::string none(no_asset_text);
    if (ui::selectable(none.c_str(), field.empty())) field.clear();
    for (std::size_t i = 0; i < assets.size(); ++i)
        if (ui::menu_item(i, assets[i].name, assets[i].id == field)) field = assets[i].id;
    ImGui::EndCombo();
}

void show_hook_duration(AppState& state) {
    row_label("Hook duration (seconds)");
    // The edit field is a copy of the recipe's value: no change of it marks the session dirty.
    ranged_field("##hook_seconds", &state.hook_seconds_edit, min_hook_seconds, max_hook_seconds,
                 [](const char* l, double* v, double lo, double hi) {
                     return ui::drag_double(l, v, 1.0f, lo, hi);
                 });
}

void show_handles(AppState& state) {
    row_label("Handles before / after (frames)");
    engine::Recipe& recipe = state.session.recipe;
    // Handles are frames added before and after each approved clip when it is delivered. A range
    // correction of a loaded value counts as a change, so it also marks the session dirty.
    const bool before = i64_field("##handle_before", &recipe.before, 0, max_handle);
    ImGui::SameLine();
    const bool after = i64_field("##handle_after", &recipe.after, 0, max_handle);
    if (before || after) state.dirty = true;
}

void show_output_size(AppState& state) {
    row_label("New timeline width / height (0 inherits)");
    engine::Recipe& recipe = state.session.recipe;
    // Capped at 16384; 0 is kept as its own value, meaning the size is inherited.
    const bool width = u32_field("##timeline_width", &recipe.width, 0, max_size);
    ImGui::SameLine();
    const bool height = u32_field("##timeline_height", &recipe.height, 0, max_size);
    if (width || height) state.dirty = true;
}

void show_recipe_files(AppState& state) {
    if (ui::button("Save recipe…")) save_recipe(state);
    ImGui::SameLine();
    if (ui::button("Load recipe…")) load_recipe(state);
}

void show_delivery_actions(AppState& state) {
    // Computed once, so all four buttons are enabled or disabled together. The render button also
    // passes through queue_render's check of folder and preset.
    const bool ready = state.connected && !state.busy;
    if (ui::button("◇ Add / update approved markers", ready))
        send_delivery_request(state, "markers");
    if (ui::button("▣ Create editable clip timelines", ready))
        send_delivery_request(state, "timelines");
    if (ui::button("▶ Assemble approved trailer", ready)) send_delivery_request(state, "trailer");
    if (ui::button("⇧ Queue approved render ranges", ready)) queue_render(state);
}

}  // namespace

void choose_output_folder(AppState& state) {
    // An empty optional, meaning the dialog was cancelled, changes nothing.
    if (auto folder = state.services.dialogs->pick_folder()) state.folder_edit = path_text(*folder);
}

std::string_view asset_menu_text(const std::vector<engine::Asset>& assets, std::string_view id) {
    // A linear search that returns the first asset whose id matches; an empty id matches no asset
    // unless one has an empty id.
    for (const engine::Asset& asset : assets)
        if (asset.id == id) return asset.name;
    return no_asset_text;
}

void queue_render(AppState& state) {
    // Any text counts, spaces too: Resolve is the judge of the folder and the preset.
    if (state.folder_edit.empty() || state.preset_edit.empty()) {
        state.status = std::string(choose_folder_and_preset_text);
        return;
    }
    send_delivery_request(state, "render");
}

void save_recipe(AppState& state) {
    // A failure shows "Autosave failed: {}" and the command goes on.
    save_session(state);
    if (auto path = state.services.dialogs->save_file(recipe_filter)) save_recipe_to(state, *path);
}

void save_recipe_to(AppState& state, const std::filesystem::path& path) {
    auto written = platform::replace_file(path, engine::recipe_to_json(state.session.recipe));
    // The status shows either the success text or the error's text.
    state.status = written ? std::string("Recipe saved") : written.error().text();
}

void load_recipe(AppState& state) {
    if (auto path = state.services.dialogs->open_file(recipe_filter))
        load_recipe_from(state, *path);
}

void load_recipe_from(AppState& state, const std::filesystem::path& path) {
    // On failure nothing is replaced. The edit fields are filled before the move, because after
    // std::move the recipe object is left moved-from.
    auto recipe = read_record_file<engine::Recipe>(state, path);
    if (!recipe) return;
    fill_edit_fields(state, *recipe);
    state.session.recipe = std::move(*recipe);
    state.dirty = true;
}

void export_manifest(AppState& state) {
    if (auto path = state.services.dialogs->save_file(manifest_filter))
        export_manifest_to(state, *path);
}

void export_manifest_to(AppState& state, const std::filesystem::path& path) {
    // The whole clip list is passed in; delivery_manifest keeps only the approved clips.
    auto written = platform::replace_file(path, delivery_manifest(state.session.clips));
    state.status = written ? std::string("Manifest exported") : written.error().text();
}

void draw_deliver_area(AppState& state) {
    ui::heading("Deliver approved clips");
    wrapped_label(
        "Markers and render jobs use the current master timeline. The connector verifies "
        "timeline identity and edit structure before writing.");
    show_output_folder(state);
    render_preset_menu(state);
    ImGui::Separator();
    const std::vector<engine::Asset>& assets = state.session.snapshot.assets;
    asset_menu("Hook title template", state.title_asset_edit, assets);
    asset_menu("Effect / adjustment template", state.effect_asset_edit, assets);
    show_hook_duration(state);
    show_handles(state);
    show_output_size(state);
    if (ui::checkbox("Smart Reframe new excerpts", &state.session.recipe.smart_reframe))
        state.dirty = true;
    show_recipe_files(state);
    ui::space(16.0f);
    show_delivery_actions(state);
    wrapped_label("Start rendering from Resolve's Deliver page after checking the queue.");
    if (ui::button("Export delivery manifest…")) export_manifest(state);
    ImGui::Separator();
    wrapped_label(
        "Editable outputs nest the master to preserve its existing edit. Trailer order follows "
        "the clip list. Templates are applied to new output timelines; master range renders "
        "retain the master styling.");
}

}  // namespace moxtel::app
