// Shared by the planner's window tests: a private copy of the data tool's region build per
// test (RegionDatabases.h), its user database reached directly, and pictures of windows.
#pragma once

#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include "RegionDatabases.h"

namespace apptest {

using regiontest::RegionDir;
using regiontest::TDatabaseFolder;

// The user database of a folder opened under a name of its own, for preparing and checking
// files while no module holds them.
class TUserDatabase : public regiontest::TRegionDatabase {
public:
    explicit TUserDatabase(const TDatabaseFolder& folder)
        : regiontest::TRegionDatabase(folder, "orvale.adb", "CHECKORVALE") {}
};

// Leaves a picture of the window in the build folder for a person to look at.
inline void SavePicture(QWidget& window, const std::string& name) {
    window.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/" + name + ".png"));
}

}  // namespace apptest
