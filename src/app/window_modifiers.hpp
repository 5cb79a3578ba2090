// The modifiers the keyboard holds right now, as the window system's own events report them
// (shift, ctrl, alt and super bits of `modifier`). The window system's wheel events reach the
// window without them.
#pragma once

struct GLFWwindow;

namespace moxtel::app {

// -1 when the window system cannot tell.
[[nodiscard]] int modifiers_held_now(GLFWwindow* window);

}  // namespace moxtel::app
