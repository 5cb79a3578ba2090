#include "app/work_area.hpp"

#include "app/ui.hpp"

namespace moxtel::app {

void draw_deliver_area(AppState& state) {
    (void)state;
    ui::heading("Deliver approved clips");
}

}  // namespace moxtel::app
