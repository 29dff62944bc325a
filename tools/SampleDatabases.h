// The four database files the planner ships with, made through the engine's components:
// every table's fields in their stored order with types, sizes and indexes, and the rows
// (navigation and country data from Navdata; the user database's sample plan, aircraft and
// first-start settings; the flight computer's shared settings).
//
// Each writer creates its file anew (a file of that name is replaced), with pages of 4096
// bytes in extents of 8, and leaves the database closed. Engine errors pass on as raised.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DB.h"
#include "Navdata.h"
#include "SourceFiles.h"
#include "VODTypes.h"

struct FieldSpec {
    std::string Name;
    TACRAdvancedFieldType Type;
    std::int32_t Size = 0;
    bool Required = false;
};

struct IndexSpec {
    std::string Name, Fields;
    vcl::TIndexOptions Options;
};

struct TableSpec {
    std::string Name;
    std::vector<FieldSpec> Fields;
    std::vector<IndexSpec> Indexes;
};

// The tables of each file, in the order they are created.
std::vector<TableSpec> NavdataTables();
std::vector<TableSpec> CountryTables();
std::vector<TableSpec> OrvaleTables();
std::vector<TableSpec> E6BTables();

// The user database's key: 32 bytes.
using DatabaseKey = std::array<std::uint8_t, 32>;

// The English name of the machine's language ("English", "Swedish"), from the locale
// settings of the environment (LC_ALL, LC_MESSAGES, LANG); "English" when they name none.
std::string SystemLanguageName();

void WriteNavdataDatabase(const std::string& Path, const Navdata& Data, Tally& Counts);
void WriteCountryDatabase(const std::string& Path, const Navdata& Data, Tally& Counts);
// Encrypted with Rijndael-256 in CTS mode under Key.
void WriteOrvaleDatabase(const std::string& Path, const DatabaseKey& Key, const std::string& LocaleName,
                         Tally& Counts);
void WriteE6BDatabase(const std::string& Path, Tally& Counts);
