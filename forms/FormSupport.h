// Small helpers the forms share: how an event handler's error reaches the user, the colour
// a dialog takes from the window that owns it, and the layout of a dialog closed by one
// button.
#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <exception>

#include "Services.h"
#include "SysUtils.h"

namespace forms {

// Runs an event handler the way the application object would: an error that the handler
// does not catch is shown in an "Error" box and the handler's work ends there. An abort
// ends it silently.
template <class Handler>
bool RunReported(Handler handler) {
    try {
        handler();
        return true;
    } catch (const vcl::EAbort&) {
        return false;
    } catch (const vcl::Exception& e) {
        ui::ShowError("Error", e.Message);
    } catch (const std::exception& e) {
        ui::ShowError("Error", e.what());
    }
    return false;
}

// Gives `dialog` the background colour of its owner's window (the main window's colour,
// which every dialog takes when it is shown).
inline void TakeOwnerColor(QWidget* dialog) {
    QWidget* owner = dialog->parentWidget();
    if (owner == nullptr) return;
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, owner->window()->palette().color(QPalette::Window));
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

// Lays `dialog` out as `content` above a row that holds `close` at its right end.
inline void LayOutAboveCloseButton(QWidget* dialog, QLayout* content, QWidget* close) {
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(content);
    layout->addLayout(buttons);
}

}  // namespace forms
