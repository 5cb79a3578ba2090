#include "app/work_area.hpp"

#include "app/ui.hpp"

namespace moxtel::app {

void draw_clips_area(AppState& state) {
    (void)state;
    ui::heading("Clips & retakes");
}

}  // namespace moxtel::app
