// The navigation-point finder: Nav2000 in a grid, searched by code or name as the user
// types, narrowed by point type (a track bar) and by country (with the country's INCLUDE and
// EXCLUDE lists), and the chosen point handed to the main window's active field: the code
// alone to From, To, the alternates and the extra alternates, " CODE+CC " at the Route
// field's caret. It also opens the point editor and the relative-point dialog on the chosen
// row. Made once after the databases are open and kept for the whole run; the filter it sets
// on Nav2000 stays after it closes, and its index is "Code" again after OK and Cancel.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "DB.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class TACRTable;
class IMainWindow;

namespace ui {
class TDBGrid;
class TDBLookupComboBox;
class TDBNavigator;
}  // namespace ui

// The filter that keeps the points of one country, its INCLUDE codes and not its EXCLUDE
// codes: "Country = 'SE' or Country = 'X1' and Country <> 'X2'". Items of the comma lists
// are trimmed and empty ones skipped; quotes in a code are doubled.
std::string CountryFilterText(const std::string& Country, const std::string& Include, const std::string& Exclude);

// The whole filter of Nav2000 for a track-bar position (0 airports ... 6 everything) and
// the country filter when the country box is ticked; an empty country filter adds nothing.
std::string NavFilterText(int Position, bool CountryTicked, const std::string& CountryFilter);

class TFindNavForm : public QDialog {
    Q_OBJECT
public:
    // Works on the main window's tables "Nav" (Nav2000, open) and "Country".
    TFindNavForm(QWidget* Owner, IMainWindow& Main);
    ~TFindNavForm() override;

    ui::TDBGrid* DBGrid1;
    QLineEdit* Search;
    ui::TDBLookupComboBox* CountryLCB;
    QCheckBox* CountryCB;
    QSlider* TrackBar1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    QPushButton *Button1, *OKButton, *CancelButton;
    ui::TDBNavigator* DBNavigator1;
    QMenu* PopupMenu1;
    QAction *EditNavpoint1, *CreateRelativeNavpoint1;
    QLineEdit *Country, *TempText;  // hidden: the last chosen country's code; unused carrier

    // Sizes the form and shows the type filter when Nav2000 has a Type field.
    void FormCreate();
    void FormShow();
    // Puts Nav2000 on the nearest code (or name, with the index "Name") to Search.
    void SearchChange();
    void Button1Click();
    // The key preview; true when the key was used up here.
    bool FormKeyDown(int Key, const std::string& Typed);
    // Filters Nav2000 by the track bar's type and, when ticked, the chosen country.
    void TrackBar1Change();
    void CountryCBClick();
    void CountryLCBClick();
    void CountryLCBCloseUp();
    void OKButtonClick();
    void CancelButtonClick();
    void EditNavpoint1Click();
    void CreateRelativeNavpoint1Click();

    // The country filter of the last chosen country (empty until one is chosen).
    const std::string& CountryFilter() const { return countryFilter_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UpdateCaption();
    void ResetIndexToCode();
    bool HasTypeField() const;

    IMainWindow& main_;
    TACRTable& nav_;
    TACRTable& countries_;
    std::unique_ptr<vcl::TDataSource> navSource_;
    std::unique_ptr<vcl::TDataSource> countrySource_;
    std::string countryFilter_;
};
