// The weight summary of the last calculation against the aircraft's limits: BOW, load,
// zero-fuel weight, take-off fuel and weight, trip fuel, landing weight, the margins to the
// maximum weights, the underload and the limit that decides it. It writes nothing.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class IMainWindow;

class TWeightForm : public QDialog {
    Q_OBJECT
public:
    TWeightForm(QWidget* owner, IMainWindow& main);

    QLabel *Unit, *BOW, *LOBW, *ZFW, *MZFW, *DZFW, *FFTO, *MFFTO, *DFFTO, *TOW, *MTOW, *DTOW, *TF;
    QLabel *LDGW, *MLDGW, *DLDGW, *UL, *LimitFactor;
    QPushButton* Close;

    // Fills the labels from the aircraft and the weights of the last calculation.
    void FormActivate();
    // Empties every value while no calculation is valid.
    void ClearValues();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IMainWindow& main_;
};
