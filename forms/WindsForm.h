// The winds form: the winds of a calculation as a direction and speed per route point
// ("Multiple Winds") or per flight level ("Winds Aloft"). OK chooses the wind mode by the
// open page and copies the per-point winds into the main window's route points; the
// winds-aloft grid stays here and the navigation-log computation reads it through
// `WindsAloftSource`. The form lives for the whole run and keeps both grids' contents.
#pragma once

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <string>
#include <vector>

#include "Navpoint.h"
#include "PlannerServices.h"
#include "StringGrid.h"

class IMainWindow;

class TWindsForm1 : public QDialog, public WindsAloftSource {
    Q_OBJECT
public:
    TWindsForm1(QWidget* owner, IMainWindow& main);

    QTabWidget* Winds;
    QWidget *MultiWindTab, *WindsAloftTab;
    TStringGrid *MultiWinds, *WindsAloft;
    QPushButton *OKBtn, *BitBtn2;
    QMenu* PopupWindsFormMenu;
    QAction *Copy, *Interpolate;

    // The per-point rows from `points` (count - 1 rows, data rows 1 to count - 2) and the
    // visible rows of the winds-aloft grid.
    void FillGrids(const std::vector<Navpoint>& points, int count, int aloftRows);
    void OKBtnClick();
    void PopupWindsFormMenuPopup();
    void CopyClick();
    // Fills the gaps ("0" or empty) of the current column between two values; the wind
    // direction the shorter way round the compass, in 1 to 360. A gap at the first data row
    // or a cell that is no number raises the parser's conversion error.
    void InterpolateClick();

    // The winds-aloft grid for the computation.
    int RowCount() const override;
    std::string Cell(int column, int row) const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TStringGrid* OpenGrid() const;
    IMainWindow& main_;
};
