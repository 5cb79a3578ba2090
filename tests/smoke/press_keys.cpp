// Presses and lets go keys by their place on the keyboard, through XTest, as a keyboard does:
//   +NAME  presses the key of that XKB name (CAPS, LALT, LWIN, AC01…), -NAME lets it go,
//   MS     waits that many milliseconds.
// xdotool sends a keysym on the first key that carries it, so it cannot press Caps Lock when
// Caps Lock acts as Ctrl: the real Ctrl key carries Control_L first.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The key code of the XKB key name, or 0.
unsigned int key_code_of(XkbDescPtr keyboard, const std::string& name) {
    if (name.size() > XkbKeyNameLength) return 0;
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code)
        if (std::strncmp(keyboard->names->keys[code].name, name.c_str(), XkbKeyNameLength) == 0)
            return static_cast<unsigned int>(code);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s +NAME|-NAME|MS...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
        std::fprintf(stderr, "the display has no XTest\n");
        return 1;
    }
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (keyboard == nullptr || XkbGetNames(display, XkbKeyNamesMask, keyboard) != Success ||
        keyboard->names == nullptr) {
        std::fprintf(stderr, "cannot read the key names\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc && status == 0; ++i) {
        const std::string step = argv[i];
        if (step[0] != '+' && step[0] != '-') {
            usleep(static_cast<useconds_t>(std::atoi(step.c_str())) * 1000);
            continue;
        }
        const unsigned int code = key_code_of(keyboard, step.substr(1));
        if (code == 0) {
            std::fprintf(stderr, "no key named %s\n", step.c_str() + 1);
            status = 1;
            break;
        }
        XTestFakeKeyEvent(display, code, step[0] == '+' ? True : False, CurrentTime);
        // Handled by the server before the next step, and before anything sent after this
        // program ends.
        XSync(display, False);
    }
    XkbFreeKeyboard(keyboard, XkbAllComponentsMask, True);
    XCloseDisplay(display);
    return status;
}
