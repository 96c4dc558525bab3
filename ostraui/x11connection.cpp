/*
 * Reaches Qt's own XCB connection, but only under the xcb platform, and asks the X server where
 * the keyboard focus is. x11KeyboardWithNobody makes blocking round trips: first the input focus,
 * then interning the window-manager check atom, then reading that property on each screen's root.
 * Each reply is released with std::free.
 */
#include "ostraui/x11connection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace ostra {

xcb_connection_t *x11Connection()
{
    // Under any other platform the function returns null before asking for the native interface.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool x11KeyboardWithNobody()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply)
        return false;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    // A focus of none or of the pointer root means that no window holds the keys.
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return true;
    // A window manager that focuses nothing (openbox when the window it would fall back to was
    // busy) hands the keyboard to its own check window, where no key reaches anyone.
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    bool nobody = false;
    // The loop stops at the first screen whose root window or check window holds the focus.
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem && !nobody; xcb_screen_next(&screen)) {
        nobody = screen.data->root == focus;
        if (nobody || !atom || atom->atom == XCB_ATOM_NONE)
            continue;
        xcb_get_property_reply_t *check = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen.data->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        // The value length is counted in bytes here (one 32-bit item was asked for), so a value of
        // any other size does not count as a match.
        nobody = check && xcb_get_property_value_length(check) == sizeof(xcb_window_t)
                 && *static_cast<xcb_window_t *>(xcb_get_property_value(check)) == focus;
        std::free(check);
    }
    std::free(atom);
    return nobody;
}

} // namespace ostra
