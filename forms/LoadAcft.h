// The load dialog: totals the load on board from the numbers of men, women, children and
// infants and the baggage, at the standard weights of the settings, and writes the total
// into the main window's Load field in the aircraft's weight unit. The form lives for the
// whole run: the counts and the baggage mode stay as the user left them.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

class IMainWindow;

class TLoadAircraftForm : public QDialog {
    Q_OBJECT
public:
    TLoadAircraftForm(QWidget* owner, IMainWindow& main);

    QLineEdit *Man, *Woman, *Children, *Infants, *Baggage;
    QLabel *ManWeight, *WomanWeight, *ChildWeight, *InfantWeight, *BaggageWeight;
    QLabel *StdBag, *Label5, *Unit, *TotalLoad;
    QPushButton *BitBtn2, *BitBtn1;

    // The standard weights and their unit from the settings, then the total.
    void FormActivate();
    // The total of every count at its standard weight; the baggage entry itself when the
    // baggage is a weight.
    void ManChange();
    void StdBagClick();
    // The total into the main window's Load field, converted into the aircraft's weight unit.
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IMainWindow& main_;
    long double total_ = 0;
};

// The whole number at the start of a text: 0 when there is none, and 0 when it is too long
// for a whole number.
int LeadingWholeNumber(const std::string& text);
