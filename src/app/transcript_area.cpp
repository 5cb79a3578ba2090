#include "app/work_area.hpp"

#include "app/ui.hpp"

namespace moxtel::app {

void draw_transcript_area(AppState& state) {
    (void)state;
    ui::heading("Transcript");
}

}  // namespace moxtel::app
