#include "app/work_area.hpp"

#include "app/ui.hpp"

namespace moxtel::app {

void draw_ai_area(AppState& state) {
    (void)state;
    ui::heading("AI selections");
}

}  // namespace moxtel::app
