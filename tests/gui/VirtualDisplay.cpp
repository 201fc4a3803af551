// A bare X server (Xvfb) without a window manager lacks the window-manager atoms
// that the framework looks up without creating them, and it then fails the first
// window it puts on the screen. This connection creates them before main runs and
// stays open, so the server keeps them for the whole test program.
#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
// Kept in a global, so the open connection is reachable (not a leak) until the end.
Display* const display = XOpenDisplay (nullptr);

const bool atomsCreated = []
{
    if (display == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS",
                              "WM_TAKE_FOCUS",
                              "WM_DELETE_WINDOW",
                              "_NET_WM_PING",
                              "WM_CHANGE_STATE",
                              "WM_STATE",
                              "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);
    XSync (display, False);
    return true;
}();
} // namespace
