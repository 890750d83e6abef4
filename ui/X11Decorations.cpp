/*
 * Sets the Motif window-manager hints on a widget's X11 window through the XCB connection Qt
 * exposes. It does nothing when XCB support is not compiled in or Qt is not running on X11.
 */
#include "X11Decorations.h"

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#ifdef PELLUXZAV_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace zav {

#ifdef PELLUXZAV_HAVE_XCB
namespace {

// The Motif hints that window managers read: flags, functions, decorations, input mode, status.
constexpr std::uint32_t kHintFunctions = 1u << 0;
constexpr std::uint32_t kHintDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;

} // namespace

void requestTitleOnlyDecorations(QWidget& window) {
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
    if (connection == nullptr)
        return;

    static constexpr char kName[] = "_MOTIF_WM_HINTS";
    // sizeof counts the terminating NUL, which the atom name must not include; only_if_exists 0
    // creates the atom if it is absent.
    const auto cookie = xcb_intern_atom(connection, 0, sizeof kName - 1, kName);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return;

    // The flags mark the functions and decorations fields as valid; functions allow only moving,
    // decorations only border and title; input mode and status stay 0.
    const std::array<std::uint32_t, 5> hints{kHintFunctions | kHintDecorations, kFunctionMove,
                                             kDecorationBorder | kDecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        reply->atom, reply->atom, 32, hints.size(), hints.data());
    xcb_flush(connection);
}
#else
void requestTitleOnlyDecorations(QWidget&) {}
#endif

} // namespace zav
