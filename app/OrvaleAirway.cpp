// The main window's side of the airway finder: the finder is made with the window, a blank
// typed into an IFR route that holds a code opens it, and the finder places itself by the
// route field and hands the focus on through the main-window interface.
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <stdexcept>

#include "AwyFinder.h"
#include "Cp1252Text.h"
#include "EventRules.h"
#include "Orvale.h"
#include "SysUtils.h"

namespace {

// Hands the route field's key releases to the main window and lets the field have them too.
class TRouteKeyWatch : public QObject {
public:
    explicit TRouteKeyWatch(TMainForm& Form) : QObject(&Form), form_(Form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) form_.RouteKeyUp(key->key());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm& form_;
};

QLineEdit* FieldNamed(const QObject* Owner, const std::string& Name) {
    auto* edit = Owner->findChild<QLineEdit*>(ui::ToQString(Name));
    if (edit == nullptr) throw std::invalid_argument("The main window has no field \"" + Name + "\"");
    return edit;
}

}  // namespace

void TMainForm::CreateAirwayFinder() {
    AwyFinderForm = new TAwyFinderForm(*this, this);
    Route->installEventFilter(new TRouteKeyWatch(*this));
}

void TMainForm::RouteKeyUp(int Key) {
    // Only the route field's own key releases arrive here, so the field has the focus.
    if (Key != Qt::Key_Space || IFR_VFR->text() != "IFR") return;
    if (vcl::TrimLeft(ui::Text(Route)).empty()) return;
    AwyFinderForm->show();
    AwyFinderForm->raise();
    AwyFinderForm->activateWindow();
}

void TMainForm::FocusField(const std::string& Name) { FieldNamed(this, Name)->setFocus(); }

TScreenPoint TMainForm::WindowScreenPosition() const {
    const QPoint corner = frameGeometry().topLeft();
    return {corner.x(), corner.y()};
}

TScreenPoint TMainForm::FieldScreenPosition(const std::string& Name) const {
    const QPoint corner = FieldNamed(this, Name)->mapToGlobal(QPoint(0, 0));
    return {corner.x(), corner.y()};
}
