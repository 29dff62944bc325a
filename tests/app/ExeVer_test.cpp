// The version component over version tables: the part getters, the buffer and the packing.
#include <gtest/gtest.h>

#include <cstring>

#include "ExeVer.h"
#include "ExeVersionTable.h"

namespace {

struct PartsCase {
    const char* fileVersion;
    const char* major;
    const char* minor;
    const char* release;
    const char* build;
    std::uint32_t packed;
};

TEST(ExeVersionParts, SplitsTheFileVersionAndPacksItsNumbers) {
    const PartsCase cases[] = {
        {"4.1.0.123", "4.", "1", "0", "123", 0x0401007Bu},
        {"4.1", "4.", "1", "", "", 0x04010000u},
        // Commas and blanks: no point, so no parts, while the packing still reads four numbers.
        {"4, 1, 0, 123", "", "", "", "", 0x0401007Bu},
        // Empty pieces between points are skipped by the part getters.
        {"4..1.0.7", "4.", "1", "0", "7", 0x04000000u},
        // "%i": hexadecimal and leading-zero octal; only the low byte of each number counts.
        {"0x10.010.300.1", "0x10.", "010", "300", "1", 0x10082C01u},
        // A piece that is no number ends the packing there.
        {"4.beta.2.9", "4.", "beta", "2", "9", 0x04000000u},
        {"", "", "", "", "", 0u},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.fileVersion);
        const TVersionTable table{{"FileVersion", c.fileVersion}};
        const TExeVersion version(table);
        EXPECT_EQ(version.GetMajorVersion(), c.major);
        EXPECT_EQ(version.GetMinorVersion(), c.minor);
        EXPECT_EQ(version.GetRelease(), c.release);
        EXPECT_EQ(version.GetBuild(), c.build);
        std::uint32_t packed = 0xFFFFFFFFu;
        GetFileVersionField(table, "FileVersion", nullptr, 0, &packed);
        EXPECT_EQ(packed, c.packed);
    }
}

TEST(ExeVersionField, BufferKeepsSizeMinusOneCharactersAndAMissingFieldIsEmpty) {
    const TVersionTable table{{"ProductName", "ORVALE4"}, {"Comments", " \t note \r\n"}};
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetFileVersionField(table, "ProductName", buffer, 5, nullptr), 7);
    EXPECT_STREQ(buffer, "ORVA");
    EXPECT_EQ(buffer[5], 'x') << "nothing past the buffer's size is written";

    std::uint32_t packed = 0xFFFFFFFFu;
    EXPECT_EQ(GetFileVersionField(table, "FileVersion", buffer, 5, &packed), 0);
    EXPECT_EQ(packed, 0u) << "the packed version starts as 0 also on failure";

    const TExeVersion version(table);
    EXPECT_EQ(version.GetComments(), "note") << "blanks and control characters are trimmed";
    EXPECT_EQ(version.GetFileVersion(), "");
    EXPECT_EQ(version.GetMajorVersion(), "");
    EXPECT_EQ(version.GetBuild(), "");
}

// The generated table carries the version the build was configured with; the about box
// joins the parts back into it.
TEST(ExeVersionField, ProgramTableJoinsBackIntoItsFileVersion) {
    const TExeVersion version;
    const std::string joined =
        version.GetMajorVersion() + version.GetMinorVersion() + "." + version.GetRelease() + "." + version.GetBuild();
    EXPECT_EQ(joined, version.GetFileVersion());
    EXPECT_EQ(version.GetMajorVersion(), "4.");
    EXPECT_EQ(version.GetMinorVersion(), "1");
    EXPECT_EQ(version.GetOriginalFilename(), "Orvale4.exe");
}

}  // namespace
