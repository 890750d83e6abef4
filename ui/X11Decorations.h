#pragma once

class QWidget;

namespace zav {

// On X11, asks the window manager for a title bar without close, minimise or maximise buttons and for no
// function but moving: Qt's window flags alone leave the close function to the manager. Elsewhere it does
// nothing. Call it once the native window exists and before it is shown.
void requestTitleOnlyDecorations(QWidget& window);

} // namespace zav
