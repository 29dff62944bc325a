// The two small windows of the planner's start: the splash, shown at every start with the
// disclaimer, the version and the navigation data's expiry (it stores the version code and
// runs the updater refresh and the update check), and the initial settings, shown until the
// user leaves them with OK, which set a few defaults for VFR or IFR planning and the default
// aircraft.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;
class QTextEdit;
class TPropertiesForm;

class TSplashScreen : public QDialog {
    Q_OBJECT
public:
    explicit TSplashScreen(QWidget* Owner = nullptr);

    QLabel* Image1;     // a click opens the maker's web site
    QLabel* Label2;     // the version line
    QTextEdit* RichEdit1;  // the disclaimer and the data's licence notices ("License.txt")
    QLabel* Label1;     // "Navdata expires:"
    QLabel* NavDate;
    QPushButton* Button1;  // "Accept!"
    QPushButton* Button2;  // "Decline"

    // Fills the window, stores the version code and runs the updater refresh and the update
    // check through the main window. A missing disclaimer or a stored navigation date that is
    // no date passes on as an error.
    void FormShow();
    void Button1Click();
    // Closes the main window, which ends the program.
    void Button2Click();
    void Image1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TInitialSettings : public QDialog {
    Q_OBJECT
public:
    TInitialSettings(QWidget* Owner, TPropertiesForm& Settings);

    QRadioButton* VFRRB;
    QRadioButton* IFRRB;
    QPushButton* Aircraft;  // shows the default aircraft; a click picks another
    QPushButton* BitBtn1;   // OK

    void FormShow();
    void AircraftClick();
    // The defaults of the chosen kind of planning and the aircraft into the settings dialog,
    // which saves the whole row; then the window closes with OK.
    void BitBtn1Click();

private:
    TPropertiesForm& settings_;
};

// The address the splash's picture opens.
inline constexpr char kMakersSite[] = "https://www.orvale.invalid/";
