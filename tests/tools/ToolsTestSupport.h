// Helpers of the make-databases tests: the region build that the CTest fixture makes once
// (54-61 N, 9-20 E) with the expected rows the Python reference wrote beside it, reading
// tables of the built files, and small data folders written on the spot.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseKeyFile.h"
#include "SampleDatabases.h"
#include "VODMainDatabase.h"
#include "VODMainParams.h"
#include "VODMainTable.h"

namespace toolstest {

// The folder of the region build and of the reference's expected rows.
inline std::string RegionDir() { return std::string(TEST_BINARY_DIR) + "/tools-region"; }
inline std::string ExpectedPath() { return RegionDir() + "/expected.txt"; }

// The lines of the reference output that start with Kind + "|", without that prefix.
inline std::vector<std::string> Expected(const std::string& Kind) {
    std::ifstream in(ExpectedPath(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(Kind + "|", 0) == 0) lines.push_back(line.substr(Kind.size() + 1));
    return lines;
}

// A database component over one built file, opened on construction (the user database with
// the key file beside it unless Key is given).
class BuiltDatabase {
public:
    explicit BuiltDatabase(const std::string& Path, const DatabaseKey* Key = nullptr) {
        static int serial = 0;
        database_ = std::make_unique<TACRDatabase>(nullptr);
        database_->SetDatabaseName("BUILT" + std::to_string(++serial));
        database_->SetDatabaseFileName(Path);
        // The test programs run side by side and all read the same files.
        database_->Exclusive = false;
        database_->ReadOnly = true;
        if (Key) {
            database_->CryptoParams().CryptoAlgorithm = craRijndael_256;
            database_->CryptoParams().CryptoMode = acmCTS;
            database_->CryptoParams().SetKeySize(32);
            database_->CryptoParams().SetKey(Key->data(), 32);
        }
        database_->Open();
    }
    ~BuiltDatabase() { database_->Close(); }

    // The table, open.
    std::unique_ptr<TACRTable> Table(const std::string& Name) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(database_->GetDatabaseName());
        table->SetTableName(Name);
        table->Open();
        return table;
    }
    // Every row of the table as its fields' texts joined by "|" (Fields: those, in that order).
    std::vector<std::string> Rows(const std::string& Name, const std::vector<std::string>& Fields) {
        auto table = Table(Name);
        std::vector<std::string> rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (std::size_t i = 0; i < Fields.size(); ++i)
                row += (i ? "|" : "") + table->FieldByName(Fields[i])->AsString();
            rows.push_back(row);
        }
        return rows;
    }
    TACRDatabase& Database() { return *database_; }

private:
    std::unique_ptr<TACRDatabase> database_;
};

inline DatabaseKey RegionKey() { return LoadOrCreateKeyFile(RegionDir() + "/orvale.key"); }

// Writes Text to Path, gzip-compressed when the name ends in ".gz".
inline void WriteDataFile(const std::string& Path, const std::string& Text) {
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    if (Path.size() > 3 && Path.substr(Path.size() - 3) == ".gz") {
        gzFile file = gzopen(Path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << Path;
        ASSERT_EQ(gzwrite(file, Text.data(), static_cast<unsigned>(Text.size())), static_cast<int>(Text.size()));
        gzclose(file);
    } else {
        std::ofstream(Path, std::ios::binary) << Text;
    }
}

// A data folder with the six input files; the navaids and airports given are rows of their
// CSV tables without the header, the FlightGear files records without their header lines.
struct DataFiles {
    std::string Airports, Navaids, Fixes, NavDat, Airways, Countries = "302618,\"SE\",\"Sweden\",\"EU\",\"\",\"\"\n";
};

inline void WriteDataFolder(const std::string& Dir, const DataFiles& Files) {
    const std::string header = "I\n600 Version - test data\n\n";
    WriteDataFile(Dir + "/flightgear/airports.csv.gz",
                  "ident,kind,name,elevation_ft,latitude_deg,longitude_deg\n" + Files.Airports);
    WriteDataFile(Dir + "/ourairports/navaids.csv",
                  "\"id\",\"filename\",\"ident\",\"name\",\"type\",\"frequency_khz\",\"latitude_deg\",\"longitude_deg\","
                  "\"elevation_ft\",\"iso_country\",\"dme_frequency_khz\",\"dme_channel\",\"dme_latitude_deg\","
                  "\"dme_longitude_deg\",\"dme_elevation_ft\",\"slaved_variation_deg\",\"magnetic_variation_deg\","
                  "\"usageType\",\"power\",\"associated_airport\"\n" +
                      Files.Navaids);
    WriteDataFile(Dir + "/flightgear/fix.dat.gz", header + Files.Fixes + "99\n");
    WriteDataFile(Dir + "/flightgear/nav.dat.gz", header + Files.NavDat + "99\n");
    WriteDataFile(Dir + "/flightgear/awy.dat.gz", header + Files.Airways + "99\n");
    WriteDataFile(Dir + "/flightgear/NOTICE", "GNU General Public License notice\n");
    WriteDataFile(Dir + "/ourairports/LICENSE", "public domain\n");
    WriteDataFile(Dir + "/ourairports/countries.csv",
                  "\"id\",\"code\",\"name\",\"continent\",\"wikipedia_link\",\"keywords\"\n" + Files.Countries);
}

}  // namespace toolstest
