// The shaped-form skin component: an image that fills its form's client area and gives the
// form the shape of its picture. The pixels of the transparent colour (each channel within
// 10 of the colour's) are cut out of the form, and the whole form can be made partly
// transparent.
//
// The shape is computed by two pure functions (the picture's one-pixel-high runs of kept
// pixels, and their union) so it can be checked without a window. A skinned form is made
// frameless, so its mask, which Qt takes in client coordinates, is the picture's shape where
// the skin lies on the form. A form holds at most one skin.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

// The runs of pixels that do not match `TransparentColor` (a colour value 0x00BBGGRR), row by
// row from the top, each run left to right as a rectangle one pixel high. A pixel matches
// when its red, green and blue each lie within 10 of the colour's (bounds clamped to 0..255).
std::vector<QRect> SkinRuns(const QImage& Picture, std::uint32_t TransparentColor);
// The union of the runs, built 2000 rectangles at a time; empty for no runs.
QRegion SkinRegion(const std::vector<QRect>& Runs);

class TMySkin : public QWidget {
public:
    // A skin on `Form` when given (see SetParent).
    explicit TMySkin(QWidget* Form = nullptr);
    ~TMySkin() override;

    // Moves the skin onto `NewParent`. Raises vcl::Exception "Please Drop on a Form" when the
    // parent is no top-level window, and "Please drop only one TMySkin on a form" when the
    // form holds another skin; in both cases the skin is left without a parent.
    void SetParent(QWidget* NewParent);

    // The picture; a change runs SkinUpdate.
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& Picture);

    // The colour cut out of the form, 0x00BBGGRR; takes effect at the next update.
    std::uint32_t TransparentColor = 0;

    // The form's alpha, 0 (invisible) to 255 (opaque, the default); values outside are
    // clamped. Sets the parent form's opacity to Transparence / 255.
    int Transparence() const { return transparence_; }
    void SetTransparence(int Value);

    // After the form's set-up: the same as SkinUpdate.
    void Loaded();
    // The picture changed: computes the region, hands it to the form, applies Transparence.
    void SkinUpdate();
    // Computes the region and hands it to the form.
    void EnableRegion();
    // Gives the form back its whole rectangle.
    void DisableRegion();
    // Hands the current region, when there is one, to the parent form as its mask.
    void DrawRegion();
    // Computes the region from the picture; nothing without a parent or a picture, and no
    // region when every pixel is transparent.
    void GetRegion();
    // The current region in the skin's coordinates, if any.
    const std::optional<QRegion>& Region() const { return region_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    int transparence_ = 255;
    std::optional<QRegion> region_;
};
