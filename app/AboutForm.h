// The about window: the program's name and version, and until when the installed navigation
// data count as current (28 days from their date; marked red once passed). It carries the
// version component the version helpers and the splash read.
#pragma once

#include <QDialog>

#include "DateTime.h"
#include "ExeVer.h"

class QLabel;
class QPushButton;

// The day navigation data dated `NavDate` stop counting as current, and whether that day has
// passed by `Today` (its whole-day number plus 28 is below today's).
vcl::TDateTime NavdataExpiry(vcl::TDateTime NavDate);
bool NavdataExpired(vcl::TDateTime NavDate, vcl::TDateTime Today);
// Shows the expiry of `NavDate` in `NavDate`'s label and marks it, as the splash and the about
// window both do; the hints name the date of the data.
void ShowNavdataExpiry(QLabel* Label1, QLabel* NavDate, vcl::TDateTime DataDate, vcl::TDateTime Today);
// "4.1.0.123" as the version texts give it: the major part with its point, then the others.
std::string VersionLine(const TExeVersion& Version);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `Table`: the version table to read (a test's); the program's own when null.
    explicit TAboutBox(QWidget* Owner = nullptr, const TVersionTable* Table = nullptr);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Comments;
    QLabel* Label1;   // "Navdata expires:"
    QLabel* NavDate;
    QPushButton* OKButton;
    TExeVersion ExeVersion1;

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};
