// The program's main window as the other windows see it: the one whose colour the dialogs
// and small windows take when they show. Set by the main window while it lives.
#pragma once

#include <QColor>

class QWidget;

// The main window, or nullptr while none exists.
QWidget* ApplicationMainWindow();
void SetApplicationMainWindow(QWidget* window);

// The main window's background colour; the style's window colour while there is none.
QColor MainWindowColor();
// Gives `widget` that colour as its background.
void TakeMainWindowColor(QWidget* widget);

// Colours as the settings store them (0x00BBGGRR) and back.
QColor ColorFromBgr(int bgr);
int BgrFromColor(const QColor& color);
