// The relative navigation point: a new point of the user's own at a magnetic radial and a
// distance from a point of Nav2000, proposed by Create and stored by Save. The finder
// creates it for one showing, hands it the source point and frees it.
#pragma once

#include <QDialog>

#include <string>

#include "Navpoint.h"

class QLabel;
class QLineEdit;
class QPushButton;
class IMainWindow;

class TRelativeNavForm : public QDialog {
    Q_OBJECT
public:
    // Stores into the main window's table "Nav" (Nav2000).
    TRelativeNavForm(QWidget* Owner, IMainWindow& Main);

    QLabel *Code, *Name;  // the source point's code and name
    QLineEdit *Radial, *Distance;
    QLineEdit *NewCountry, *NewCode, *NewName, *NewVariation, *NewElevation, *NewLat, *NewLon;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4;

    // The point the radial starts from (its texts set through the point's setters by the
    // caller) and its country.
    Navpoint SourcePoint;
    std::string SourceCountry;

    void FormShow();
    // Proposes the new point from Radial and Distance; a text that is no number raises the
    // number parser's EConvertError and changes nothing.
    void BitBtn1Click();
    // Stores the proposed point (proposing it first when Create was not pressed) and ends
    // with OK. A failed post is cancelled before the error passes on, so no half-made row
    // stays pending in Nav2000.
    void BitBtn2Click();
    void BitBtn4Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IMainWindow& main_;
    bool created_ = false;
};
