// The balance envelope editor: basic CG, fuel arm, arm unit and the weight-and-balance
// remark of one aircraft, its loading stations (name, arm, maximum weight) and the points of
// its balance envelope (weight, arm), with a small outline of the envelope drawn as the
// points are typed.
//
// The caller positions the main window's `Aircraft` table on the aircraft's row and filters
// `AcftStations` and `AcftEnvelope` to its name. OK replaces the stored stations and points
// in one transaction, after every cell has been read and the arms found distinct as numbers;
// any failure leaves the stored data as it was and the dialog open. At most 25 stations and
// 25 points, as many as the aircraft model holds.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QSpinBox>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DB.h"
#include "DBControls.h"
#include "StringGrid.h"

class IMainWindow;

// The pixels of an envelope's outline in a box of the given size: the points (weight,
// arm) scaled so that the smallest and largest arm and weight touch the box's edges, larger
// weights higher. A flat envelope (one arm or one weight) lies on the left or bottom edge.
std::vector<QPoint> EnvelopeOutline(const std::vector<std::pair<double, double>>& points, int width, int height);

class TBalanceEnvelope : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxRows = 25;

    TBalanceEnvelope(QWidget* owner, IMainWindow& main);
    ~TBalanceEnvelope() override;

    QLineEdit *BasicCG, *FuelArm, *NrSections, *NrPoints;
    QSpinBox *UpDown1, *UpDown2;
    QComboBox* ArmUnit;
    QLabel *BOW, *MTOW, *WeightUnit;
    ui::TDBMemo* DBMemo1;
    TStringGrid *ArmsList, *PointsList;
    QWidget* Envelope;
    QPushButton *OKBtn, *BitBtn1;

    void FormShow();
    void NrSectionsChange();
    void NrPointsChange();
    void PointsListKeyUp();
    // The outline as EnvelopePaint draws it; nothing when a count or a point cannot be read.
    std::optional<std::vector<QPoint>> EnvelopePoints() const;
    void OKBtnClick();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads and checks every cell; false with the reason shown.
    bool CheckCells(int stations, int points);
    void Store(int stations, int points);

    IMainWindow& main_;
    std::unique_ptr<vcl::TDataSource> source_;
    bool shown_ = false;
};
