// The widget edge of Windows-1252 text, against Python's cp1252 codec.
#include "Cp1252Text.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Every byte Python's codec decodes comes back as the same byte; the five bytes it leaves
// undefined stand for the C1 controls of the same code, as the platform's table says.
TEST(Cp1252Text, EveryByteMatchesPythonsCodecAndComesBack) {
    QProcess python;
    python.start("python3", {"-c",
                             "import sys\n"
                             "for b in range(256):\n"
                             "    try: print(ord(bytes([b]).decode('cp1252')))\n"
                             "    except UnicodeDecodeError: print(b)\n"});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 256);
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString text = ui::ToQString(all);
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(text[b].unicode(), lines[b].toUInt()) << "byte " << b;
    bool lossless = false;
    EXPECT_EQ(ui::FromQString(text, &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(Cp1252Text, CharactersWithoutAFormBecomeAQuestionMarkAndSaySo) {
    bool lossless = true;
    EXPECT_EQ(ui::FromQString(QString::fromUtf8("Москва €"), &lossless), "?????? \x80");
    EXPECT_FALSE(lossless);
    EXPECT_FALSE(ui::HasCp1252Form(QString::fromUtf8("Ж")));
    EXPECT_TRUE(ui::HasCp1252Form(QString::fromUtf8("Göteborg – €")));
}

}  // namespace
