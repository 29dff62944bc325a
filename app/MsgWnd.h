// The window that shows a message from the update server with its link under it. Both
// programs hold one; the caller sets the message (`Label1`) and the link (`Label2`) and
// shows it modally. The planner's variant has an "OK" button that opens the link too.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

class TMessageWindow : public QDialog {
    Q_OBJECT
public:
    // `WithOkButton`: the planner's variant; the updater's has "Close" only.
    explicit TMessageWindow(QWidget* Owner = nullptr, bool WithOkButton = true);

    QWidget* Panel3;   // keeps the text off the top border
    QLabel* Label1;    // the message, word-wrapped at the window's width
    QLabel* Label3;    // the copy of the message that is shown, 4 pixels in
    QWidget* Panel1;   // the bottom bar
    QLabel* Label2;    // the link
    QPushButton* Button1;  // "Close"
    QPushButton* Button2;  // "OK"; nullptr in the updater's variant

    void FormShow();
    void Button1Click();
    void Label2Click();
    void Button2Click() { Label2Click(); }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
