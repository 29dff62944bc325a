// The shaped-form skin component; see MySkin.h.
#include "MySkin.h"

#include <QPainter>

#include <algorithm>

#include "SysUtils.h"

namespace {

constexpr int kTolerance = 10;
constexpr std::size_t kRunsPerBatch = 2000;

struct Bounds {
    int low, high;
    bool Holds(int value) const { return value >= low && value <= high; }
};

// Both ends are inclusive: a channel of 128 gives 118 to 138, and a channel of 5 gives 0 to 15.
Bounds Around(int channel) { return {std::max(0, channel - kTolerance), std::min(255, channel + kTolerance)}; }

}  // namespace

std::vector<QRect> SkinRuns(const QImage& Picture, std::uint32_t TransparentColor) {
    std::vector<QRect> runs;
    if (Picture.isNull()) return runs;
    // RGB32 stores one QRgb per pixel, which the row cast below relies on; alpha plays no part in
    // the match.
    const QImage image = Picture.convertToFormat(QImage::Format_RGB32);
    const Bounds red = Around(TransparentColor & 0xFF), green = Around((TransparentColor >> 8) & 0xFF),
                 blue = Around((TransparentColor >> 16) & 0xFF);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = 0;
        // x goes one past the last pixel so that a run reaching the right edge is closed too. In a
        // row of 5 pixels with pixel 2 transparent, x = 2 stores start 0, width 2, and x = 5
        // stores start 3, width 2.
        for (int x = 0; x <= image.width(); ++x) {
            const bool end = x == image.width();
            if (!end && !(red.Holds(qRed(row[x])) && green.Holds(qGreen(row[x])) && blue.Holds(qBlue(row[x]))))
                continue;
            if (x > start) runs.emplace_back(start, y, x - start, 1);
            start = x + 1;
        }
    }
    return runs;
}

QRegion SkinRegion(const std::vector<QRect>& Runs) {
    // A region is built from a batch of rectangles at a time and united into the whole, so
    // that no single region holds more than a batch of loose rectangles.
    QRegion whole;
    for (std::size_t at = 0; at < Runs.size(); at += kRunsPerBatch) {
        const std::size_t end = std::min(Runs.size(), at + kRunsPerBatch);
        QRegion batch;
        // setRects needs rectangles sorted by y, then x, without overlap, which is the order
        // SkinRuns produces. 4500 runs make batches of 2000, 2000 and 500.
        batch.setRects(Runs.data() + at, static_cast<int>(end - at));
        whole = whole.united(batch);
    }
    return whole;
}

TMySkin::TMySkin(QWidget* Form) : QWidget(nullptr) {
    setObjectName("MySkin");
    if (Form) SetParent(Form);
}

TMySkin::~TMySkin() = default;

void TMySkin::SetParent(QWidget* NewParent) {
    setParent(NewParent);
    if (!NewParent) return;
    // The skin shapes a window: only a top-level form can take it, and one at a time.
    if (!NewParent->isWindow()) {
        setParent(nullptr);
        throw vcl::Exception("Please Drop on a Form");
    }
    // The skin is already among the children here, so it has to leave itself out of the search.
    for (QObject* child : NewParent->children())
        if (child != this && dynamic_cast<TMySkin*>(child)) {
            setParent(nullptr);
            throw vcl::Exception("Please drop only one TMySkin on a form");
        }
    // The skin fills the client area.
    setGeometry(NewParent->contentsRect());
    // Qt hides a widget when its parent changes, so it must be shown again.
    show();
}

void TMySkin::SetPicture(const QImage& Picture) {
    picture_ = Picture;
    SkinUpdate();
}

void TMySkin::SetTransparence(int Value) {
    transparence_ = std::clamp(Value, 0, 255);
    if (QWidget* form = parentWidget()) form->setWindowOpacity(transparence_ / 255.0);
}

void TMySkin::Loaded() { SkinUpdate(); }

void TMySkin::SkinUpdate() {
    GetRegion();
    hide();
    DrawRegion();
    SetTransparence(transparence_);
    // Without a parent, show would open the skin as a window of its own.
    if (parentWidget()) show();
    update();
}

void TMySkin::EnableRegion() {
    GetRegion();
    hide();
    DrawRegion();
    if (parentWidget()) show();
}

void TMySkin::DisableRegion() {
    if (QWidget* form = parentWidget()) form->clearMask();
    region_.reset();
}

void TMySkin::DrawRegion() {
    QWidget* form = parentWidget();
    if (!form || !region_) return;
    // A mask is in client coordinates; without a frame those are the window's own.
    if (!(form->windowFlags() & Qt::FramelessWindowHint)) {
        // Changing a window flag hides the window, so its visibility is noted first and restored
        // afterwards.
        const bool visible = form->isVisible();
        form->setWindowFlag(Qt::FramelessWindowHint, true);
        if (visible) form->show();
    }
    // The region is in skin coordinates: for a skin at (5, 20) in the form it moves by 5 and 20.
    form->setMask(region_->translated(mapTo(form, QPoint(0, 0))));
}

void TMySkin::GetRegion() {
    // An early return keeps the region computed before.
    if (!parentWidget() || picture_.isNull()) return;
    region_.reset();
    const std::vector<QRect> runs = SkinRuns(picture_, TransparentColor);
    if (!runs.empty()) region_ = SkinRegion(runs);
}

void TMySkin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}
