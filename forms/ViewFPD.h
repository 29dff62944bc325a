// The navigation log of the last calculation as a read-only grid: one row per log row,
// the alternates and the climb, descent and approach points included. It writes nothing.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "StringGrid.h"

class IMainWindow;

class TViewFPDForm : public QDialog {
    Q_OBJECT
public:
    TViewFPDForm(QWidget* owner, IMainWindow& main);

    TStringGrid* FPDGrid;
    QPushButton *CloseBtn, *HelpBtn;

    // The header row and the column widths.
    void FormCreate();
    // The grid from the main window's navigation-log rows.
    void FormActivate();
    void HelpClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IMainWindow& main_;
};
