// The navigation-point editor: one row of Nav2000 in data-aware edits (the row the table
// stands on, or a new row the caller inserted), the point's type and country name, and the
// latitude and longitude typed as decimal degrees turned into the table's packed texts.
// The caller creates it for one showing, shows it modally and frees it; OK posts the row
// and Cancel drops the edit.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "DB.h"

class QLabel;
class QPushButton;
class IMainWindow;

namespace ui {
class TDBEdit;
}

// A latitude (`Latitude` true) or longitude typed without a hemisphere letter, with a "." or
// "," whose position (counted from 1, after rewriting it as the locale's decimal separator)
// is at most 3 (latitude) or 4 (longitude), read as decimal degrees and written as the
// table's packed text ("59.355" gives "N592118"); any other text comes back as typed. A text
// that is no number in that place raises the number parser's EConvertError.
std::string TypedCoordinateText(const std::string& Text, bool Latitude);

class TEditNavForm : public QDialog {
    Q_OBJECT
public:
    // Works on the main window's tables "Nav" (Nav2000) and "Country" (CountryCodeName).
    TEditNavForm(QWidget* Owner, IMainWindow& Main);
    ~TEditNavForm() override;

    ui::TDBEdit *DBEdit7, *DBEdit1, *DBEdit2, *DBEdit8, *DBEdit3, *DBEdit4, *DBEdit5, *DBEdit6;
    QLabel* Type;     // the type's name
    QLabel* Label16;  // the country's name
    QLabel *Label5, *FeetLabel;             // the elevation group with DBEdit5
    QLabel *Label14, *FrequencyHintLabel;   // the frequency group with DBEdit8
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

    void FormShow();
    // Shows the type and country name of the current row and enables the groups by type.
    void FormActivate();
    void DBEdit3Exit();
    void DBEdit4Exit();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::string CountryName(const std::string& Code);
    void ConvertCoordinate(ui::TDBEdit* Edit, bool Latitude);

    IMainWindow& main_;
    vcl::TDataSet& nav_;
    std::unique_ptr<vcl::TDataSource> navSource_;
};
