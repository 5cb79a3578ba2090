#include "app/work_area.hpp"

namespace moxtel::app {

void show_tab_content(AppState& state) {
    switch (state.tab) {
        case Tab::Transcript:
            draw_transcript_area(state);
            break;
        case Tab::ClipsAndRetakes:
            draw_clips_area(state);
            break;
        case Tab::AiSelections:
            draw_ai_area(state);
            break;
        default:
            draw_deliver_area(state);
            break;
    }
}

}  // namespace moxtel::app
