// The shaped-form skin: the runs of kept pixels on small pictures (exact rectangles, the
// tolerance of 10 per channel, clamped bounds), the batched union, and the mask, opacity and
// parent rules on an offscreen form.
#include <gtest/gtest.h>

#include <QWidget>

#include "MySkin.h"
#include "SysUtils.h"

namespace {

// A colour value of the settings' kind, 0x00BBGGRR.
std::uint32_t ColorValue(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; }

// A picture from rows of characters: 'T' the transparent colour (pure red here), 'K' kept.
QImage Picture(const std::vector<std::string>& rows) {
    QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rows[y][x] == 'T' ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

const std::uint32_t kRed = ColorValue(255, 0, 0);

TEST(SkinRuns, AreTheKeptPixelsOfEachRowFromTheTop) {
    const QImage picture = Picture({"TKKTKK", "KKKKKK", "TTTTTT", "KTTTTK"});
    const std::vector<QRect> expected = {QRect(1, 0, 2, 1), QRect(4, 0, 2, 1), QRect(0, 1, 6, 1),
                                         QRect(0, 3, 1, 1), QRect(5, 3, 1, 1)};
    EXPECT_EQ(SkinRuns(picture, kRed), expected);
    EXPECT_TRUE(SkinRuns(Picture({"TTT", "TTT"}), kRed).empty());
    EXPECT_TRUE(SkinRegion({}).isEmpty());
    EXPECT_TRUE(SkinRuns(QImage(), kRed).empty());
}

TEST(SkinRuns, ATransparentPixelLiesWithinTenOfEachChannel) {
    const struct {
        std::uint32_t color;
        QRgb pixel;
        bool transparent;
    } cases[] = {
        {ColorValue(100, 150, 200), qRgb(110, 140, 210), true},
        {ColorValue(100, 150, 200), qRgb(90, 160, 190), true},
        {ColorValue(100, 150, 200), qRgb(111, 150, 200), false},
        {ColorValue(100, 150, 200), qRgb(100, 139, 200), false},
        {ColorValue(100, 150, 200), qRgb(100, 150, 211), false},
        // Red is compared with red: the colour's channels swapped is another colour.
        {ColorValue(100, 150, 200), qRgb(200, 150, 100), false},
        // Bounds clamp at 0 and 255 instead of wrapping.
        {ColorValue(5, 250, 0), qRgb(0, 255, 10), true},
        {ColorValue(5, 250, 0), qRgb(16, 255, 0), false},
        {ColorValue(5, 250, 0), qRgb(0, 239, 0), false},
        {ColorValue(255, 255, 255), qRgb(245, 245, 245), true},
        {ColorValue(0, 0, 0), qRgb(0, 0, 11), false},
    };
    for (const auto& c : cases) {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, c.pixel);
        EXPECT_EQ(SkinRuns(image, c.color).empty(), c.transparent)
            << std::hex << c.color << " against " << c.pixel;
    }
}

TEST(SkinRegion, OfManyRunsIsTheirUnion) {
    // Every other pixel transparent: 50 runs a row, 2500 in all, more than one batch.
    std::vector<std::string> rows(50, std::string());
    for (auto& row : rows)
        for (int x = 0; x < 101; ++x) row += x % 2 ? 'K' : 'T';
    const std::vector<QRect> runs = SkinRuns(Picture(rows), kRed);
    ASSERT_EQ(runs.size(), 2500u);
    QRegion oneByOne;
    for (const QRect& r : runs) oneByOne += r;
    EXPECT_EQ(SkinRegion(runs), oneByOne);
    EXPECT_TRUE(SkinRegion(runs).contains(QPoint(99, 49)));
    EXPECT_FALSE(SkinRegion(runs).contains(QPoint(100, 49)));
}

TEST(MySkin, MasksItsFormWithThePicturesShape) {
    QWidget form;
    form.resize(40, 30);
    auto* skin = new TMySkin(&form);
    skin->TransparentColor = kRed;
    const QImage picture = Picture({"TKKT", "KKKK", "TTKT"});
    skin->SetPicture(picture);
    ASSERT_TRUE(skin->Region().has_value());
    EXPECT_EQ(form.mask(), SkinRegion(SkinRuns(picture, kRed)));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);

    // A picture that is all transparent computes no region; the form keeps its shape.
    skin->SetPicture(Picture({"TT", "TT"}));
    EXPECT_FALSE(skin->Region().has_value());
    EXPECT_EQ(form.mask(), SkinRegion(SkinRuns(picture, kRed)));

    skin->SetPicture(picture);
    skin->DisableRegion();
    EXPECT_TRUE(form.mask().isEmpty());
    EXPECT_FALSE(skin->Region().has_value());
    skin->EnableRegion();
    EXPECT_EQ(form.mask(), SkinRegion(SkinRuns(picture, kRed)));
}

TEST(MySkin, TransparenceIsClampedAndSetsTheFormsOpacity) {
    QWidget form;
    auto* skin = new TMySkin(&form);
    const struct {
        int value, stored;
    } cases[] = {{300, 255}, {-5, 0}, {128, 128}, {255, 255}, {0, 0}};
    for (const auto& c : cases) {
        skin->SetTransparence(c.value);
        EXPECT_EQ(skin->Transparence(), c.stored) << c.value;
        EXPECT_NEAR(form.windowOpacity(), c.stored / 255.0, 1e-3) << c.value;
    }
}

TEST(MySkin, GoesOnlyOnAFormAndOnlyOnce) {
    QWidget form;
    auto* panel = new QWidget(&form);
    TMySkin loose;
    try {
        loose.SetParent(panel);
        ADD_FAILURE() << "a skin went onto a control";
    } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.Message, "Please Drop on a Form");
    }
    EXPECT_EQ(loose.parentWidget(), nullptr);

    auto* first = new TMySkin(&form);
    TMySkin second;
    try {
        second.SetParent(&form);
        ADD_FAILURE() << "a form took two skins";
    } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.Message, "Please drop only one TMySkin on a form");
    }
    EXPECT_EQ(second.parentWidget(), nullptr);
    EXPECT_EQ(first->parentWidget(), &form);
}

}  // namespace
