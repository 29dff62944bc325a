// The aircraft and flight-plan pickers: a modal dialog that lists a library table (aircraft
// or stored flight plans) in a grid, keeps the grid on the nearest name while the user types
// in Search, and ends with OK or Cancel. Callers use it as a picker (after OK the chosen row
// is the table's current row) or as a name prompt (Label1 shown, navigator hidden; after OK
// the name is the text of Search).
//
// Both pickers work on the main window's table components ("Aircraft", "Route"), which
// stay open; the dialogs never close or filter them.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <memory>
#include <string>

#include "DB.h"
#include "DBControls.h"
#include "DBGrid.h"

class IMainWindow;
class TACRTable;

// What the two pickers share: the search, the navigation keys and the name prompt.
class TFindForm : public QDialog {
    Q_OBJECT
public:
    ui::TDBGrid* DBGrid1;
    QLineEdit* Search;
    ui::TDBNavigator* DBNavigator1;
    QLabel* Label1;

    // Positions the table on the nearest name to Search (an empty text as well).
    void SearchChange();
    // The form's key preview: End, Home, Page Down, Page Up, Down and Up move the table;
    // after any key Search has the focus. True when the key was a navigation key.
    bool FormKeyDown(int key);
    void FormShow();
    // The name-prompt mode: the hint shown, the navigator hidden, the caption set.
    virtual void ShowAsNamePrompt(const std::string& caption);

protected:
    TFindForm(QWidget* owner, IMainWindow& main, const std::string& tableName);
    ~TFindForm() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    IMainWindow& main_;
    TACRTable& table_;
    std::unique_ptr<vcl::TDataSource> source_;
};

// The aircraft picker over `Aircrafts`. In the name prompt a name has at most 11
// characters: the stations, envelope and performance tables hold no more.
class TFindAcftForm : public TFindForm {
    Q_OBJECT
public:
    static constexpr int MaxNameLength = 11;

    TFindAcftForm(QWidget* owner, IMainWindow& main);

    QPushButton *BitBtn1, *BitBtn2;
    QMenu* FindAircraftMenu;
    QAction* EditAircraft1;

    void DBGrid1DblClick();
    // Opens the aircraft editor on the main window's aircraft.
    void EditAircraft1Click();
    void ShowAsNamePrompt(const std::string& caption) override;
    // Whether that editor stored anything of the main window's aircraft, which the caller
    // then shows again, also when the picker itself is cancelled.
    bool AircraftSaved() const { return aircraftSaved_; }

private:
    bool aircraftSaved_ = false;
};

// The flight-plan picker over `RouteFile`, with the option to reverse the plan.
class TFindRouteForm : public TFindForm {
    Q_OBJECT
public:
    TFindRouteForm(QWidget* owner, IMainWindow& main);

    QCheckBox* Reverse;
    QPushButton *OK, *Cancel;

    // Copies the clicked row's name into Search, then ends with OK, so that a name prompt
    // returns the clicked name.
    void DBGrid1DblClick();
    void ShowAsNamePrompt(const std::string& caption) override;
};
