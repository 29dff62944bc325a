// The main window as the other windows see it; see AppWindow.h.
#include "AppWindow.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace {
// The QPointer turns null by itself when the window is destroyed, so later callers get nullptr
// rather than a dangling pointer.
QPointer<QWidget>& MainWindowSlot() {
    static QPointer<QWidget> window;
    return window;
}
}  // namespace

QWidget* ApplicationMainWindow() { return MainWindowSlot().data(); }
void SetApplicationMainWindow(QWidget* window) { MainWindowSlot() = window; }

QColor MainWindowColor() {
    if (QWidget* window = ApplicationMainWindow()) return window->palette().color(QPalette::Window);
    return QApplication::palette().color(QPalette::Window);
}

void TakeMainWindowColor(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, MainWindowColor());
    widget->setPalette(palette);
    // Child widgets do not paint their background by default; without this the new palette colour
    // might not show.
    widget->setAutoFillBackground(true);
}

// Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ColorFromBgr(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
int BgrFromColor(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }
