#include "app/window_modifiers.hpp"

#include <X11/Xlib.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "app/input_queue.hpp"

namespace moxtel::app {

int modifiers_held_now(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    if (display == nullptr) return -1;
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, glfwGetX11Window(window), &root, &child, &root_x, &root_y, &x, &y,
                  &mask);
    // The same modifier masks as the window system's key and button events.
    int held = 0;
    if ((mask & ShiftMask) != 0) held |= modifier::shift;
    if ((mask & ControlMask) != 0) held |= modifier::ctrl;
    if ((mask & Mod1Mask) != 0) held |= modifier::alt;
    if ((mask & Mod4Mask) != 0) held |= modifier::super;
    return held;
}

}  // namespace moxtel::app
