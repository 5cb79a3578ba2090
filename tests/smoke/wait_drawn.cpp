// Waits until a window has drawn its first frame: its bottom rows (the status bar) are no longer
// all of one colour. It only waits; what the window shows is for the test to find otherwise.
//   moxtel_wait_drawn WINDOW_ID SECONDS
// Ends with 0 once drawn, 1 when the time is up or the window is gone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool window_gone = false;

int note_error(Display* /*display*/, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) window_gone = true;
    return 0;
}

// Whether the bottom rows of the window hold more than one colour.
bool drawn(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || window_gone) return false;
    constexpr int rows = 24;
    if (attributes.map_state != IsViewable || attributes.height < rows) return false;
    XImage* image =
        XGetImage(display, window, 0, attributes.height - rows,
                  static_cast<unsigned int>(attributes.width), rows, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool more = false;
    for (int y = 0; y < rows && !more; ++y)
        for (int x = 0; x < attributes.width && !more; ++x) more = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return more;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID SECONDS\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(note_error);
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const long polls = std::atol(argv[2]) * 50;
    for (long poll = 0; poll < polls && !window_gone; ++poll) {
        if (drawn(display, window)) {
            XCloseDisplay(display);
            return 0;
        }
        usleep(20000);
    }
    std::fprintf(stderr, window_gone ? "the window is gone\n" : "the window drew nothing\n");
    XCloseDisplay(display);
    return 1;
}
