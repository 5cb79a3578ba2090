// Another program on the same display, doing for a moment what desktop programs do to a window
// they do not own, until the file named by its last argument exists:
//   grab-keyboard FILE  takes the keyboard, as a window switcher or a screenshot tool does:
//                       keys let go meanwhile reach this client, not the window;
//   cover FILE          shows a window over the top left of the screen, as a dialog does, so
//                       that the pointer leaves the window below and comes back unmoved.
// It says "ready" on its output once it holds the keyboard or shows its window.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool grab_keyboard(Display* display) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime) == GrabSuccess)
            return true;
        usleep(10000);
    }
    return false;
}

Window cover(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 640, 400, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    const bool grab = argc == 3 && std::strcmp(argv[1], "grab-keyboard") == 0;
    if (!grab && !(argc == 3 && std::strcmp(argv[1], "cover") == 0)) {
        std::fprintf(stderr, "usage: %s grab-keyboard|cover FILE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    Window window = None;
    if (grab) {
        if (!grab_keyboard(display)) {
            std::fprintf(stderr, "cannot grab the keyboard\n");
            return 1;
        }
    } else {
        window = cover(display);
    }
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    while (access(argv[2], F_OK) != 0) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        usleep(10000);
    }
    if (grab)
        XUngrabKeyboard(display, CurrentTime);
    else
        XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
