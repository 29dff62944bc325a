// The airway finder: a small borderless pick list beside the main window's route field that
// helps type an IFR route. After a point code and a blank it lists the airways through the
// point; taking an airway (double click or Enter) writes "#" and its name into the route and
// lists the airway's points around the point; taking a point writes its code and lists the
// airways leaving it. Tab, or a click anywhere outside, closes it.
//
// The window only shows the lists (AwyFinderLists, over the data module's "AirwayQuery") and
// writes the picks at the route field's caret through the main-window interface; the user's
// clipboard is never touched. It is made once and lives as long as the main window.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class IMainWindow;
class QFrame;
class QListWidget;

class TAwyFinderForm : public QWidget {
    Q_OBJECT
public:
    explicit TAwyFinderForm(IMainWindow& MainWindow, QWidget* Owner = nullptr);

    QFrame* Panel1;
    QListWidget* ListBox1;  // the points of the airway taken
    QListWidget* ListBox2;  // the airways through the current point

    // The point whose airways are listed or that was taken last, and the airway taken last.
    const std::string& PointCode() const { return pointCode_; }
    const std::string& AirwayName() const { return airwayName_; }

    void FormCreate();
    // Places the window left of the route field, leaves the route upper-cased without
    // leading blanks, and lists the airways through the word just finished, unless that word
    // is an airway: then the lists keep what they showed.
    void FormShow();
    // Writes the selected airway into the route and lists its points around PointCode.
    void ListBox2DblClick();
    // Writes the selected point into the route and lists the airways leaving it.
    void ListBox1DblClick();
    // Enter takes the active list's selection; Tab gives the main window's To field the
    // focus and closes the window.
    void FormKeyUp(int Key);
    void ListBox2KeyUp(int Key);
    void FormDeactivate();
    // Fills ListBox1 with the longest run of AirwayName's joined segments that passes
    // PointCode, PointCode selected.
    void ListAirwayPoints(const std::string& PointCode, const std::string& AirwayName);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs an event's handler; an error it raises is shown, as the application shows an
    // error that escapes a handler, instead of unwinding through Qt.
    void Handle(const std::function<void()>& handler);
    void ShowAirways(const std::vector<std::string>& Airways, bool SelectFirst);

    IMainWindow& main_;
    std::string pointCode_, airwayName_;
};
