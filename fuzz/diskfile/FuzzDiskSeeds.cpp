// Writes the database-file fuzzer's starting corpus into the folder given: small valid
// databases (256-byte pages) with a system directory, a table list of several pages, an
// active sessions file, used and freed pages, and the same once encrypted, so the fuzzer
// begins with every structure it is to break. With "nodes" after the folder it writes the
// B+-tree node fuzzer's corpus instead (FuzzNodesInput.h): the undamaged tree, damage to
// node headers (flags, entry counts, links), to keys and child references, and reopening at
// a wrong root. With "records" it writes the record-page fuzzer's corpus (FuzzRecordsInput.h):
// the intact tables and damage to page headers (type, chain link, owner), slot bitmaps, value
// item maps and page-map entries.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzDiskInput.h"
#include "FuzzNodesInput.h"
#include "FuzzRecordsInput.h"
#include "VODDiskEngine.h"

namespace {

void MakeDatabase(const std::string& path, bool encrypted, std::int32_t tableListSize, std::int32_t extraPages) {
    TACRDiskPageManager manager{TACRLockParams{}};
    if (encrypted) manager.CryptoInfo = FuzzCryptoInfo();
    manager.CreateAndOpenDatabase(path, u"", kFuzzPageSize, kFuzzExtentPageCount);
    TACRSystemDirectory directory(&manager);
    directory.CreateDirectory();
    manager.ApplyChanges(VODSystemSessionID);
    TACRInternalLockedDBFile sessions(&manager, PageTypeIDActiveSessionList);
    sessions.CreateFile(11, VODActiveSessionsOwnerID);
    TACRInternalDBFile tableList(&manager, PageTypeIDTableList);
    tableList.CreateFile(VODSystemSessionID, VODTableListOwnerID);
    tableList.ResizeFileData(tableListSize);
    for (std::int32_t i = 0; i < tableListSize; ++i) tableList.GetData()[i] = static_cast<std::uint8_t>(i * 31);
    tableList.WriteFile(VODSystemSessionID);
    directory.CreateFile(dbftActiveSessionsList, sessions.GetFirstPageNo());
    directory.CreateFile(dbftTablesList, tableList.GetFirstPageNo());
    directory.SaveDirectory();
    manager.ApplyChanges(VODSystemSessionID);
    for (std::int32_t i = 0; i < extraPages; ++i) manager.DirectAddPage();
    if (extraPages > 2) manager.InternalRemovePage(manager.GetPageCount() - 2);
    manager.CloseDatabase();
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void MakeNodeSeeds(const std::string& folder) {
    WriteBytes(folder + "/intact", {0});
    // Entry count (bytes 14-15) of several pages far beyond what a page holds.
    WriteBytes(folder + "/entry_counts", {0, 1, 15, 0x40, 4, 14, 0xff, 9, 15, 1});
    // Leaf and root flags (bytes 0-1) turned over.
    WriteBytes(folder + "/flags", {0, 2, 1, 0, 3, 0, 1, 7, 1, 1});
    // Left and right links (bytes 2-9) pointing at other pages or far away.
    WriteBytes(folder + "/links", {0, 1, 2, 3, 1, 6, 1, 5, 9, 0x7f, 6, 4, 0});
    // Key bytes and child references past the header.
    WriteBytes(folder + "/entries", {0, 0, 20, 0xff, 0, 40, 0x33, 2, 18, 0x80, 5, 60, 0xfe, 3, 90, 0x10});
    // Key prefix size and the suffix flag (bytes 11-13).
    WriteBytes(folder + "/key_size", {0, 1, 12, 3, 2, 11, 1, 3, 13, 1});
    // Reopened at a non-root node, at a free number and at no page at all.
    WriteBytes(folder + "/wrong_root", {kNodesOwnRoot + 5});
    WriteBytes(folder + "/no_root", {kNodesOwnRoot + 1});
    WriteBytes(folder + "/far_root", {kNodesOwnRoot + 50, 2, 0, 1});
    // Forty single-byte changes spread over the pages, half of them in the headers.
    std::vector<std::uint8_t> scattered{0};
    for (std::uint32_t i = 0, x = 12345; i < 40; ++i) {
        x = x * 1103515245u + 12345u;
        scattered.push_back(static_cast<std::uint8_t>(x >> 8));
        scattered.push_back(static_cast<std::uint8_t>(i % 2 ? (x >> 16) % 18 : x >> 16));
        scattered.push_back(static_cast<std::uint8_t>(x >> 24));
    }
    WriteBytes(folder + "/scattered", scattered);
}

// Each triple is (page index, offset, value), written as four bytes.
void WriteTriples(const std::string& path, const std::vector<std::vector<std::uint32_t>>& triples) {
    std::vector<std::uint8_t> bytes;
    for (const auto& t : triples) {
        bytes.push_back(static_cast<std::uint8_t>(t[0]));
        bytes.push_back(static_cast<std::uint8_t>(t[1]));
        bytes.push_back(static_cast<std::uint8_t>(t[1] >> 8));
        bytes.push_back(static_cast<std::uint8_t>(t[2]));
    }
    WriteBytes(path, bytes);
}

void MakeRecordSeeds(const std::string& folder) {
    WriteBytes(folder + "/intact", {});
    // Page types (header bytes 8-9) swapped between rows, values and maps.
    WriteTriples(folder + "/page_types", {{0, 8, 12}, {1, 8, 10}, {2, 8, 11}, {3, 8, 13}, {4, 8, 8}, {5, 8, 12}});
    // Chain links (bytes 10-13) pointing back, at themselves or far away.
    WriteTriples(folder + "/chain_links", {{2, 10, 0}, {3, 11, 0}, {4, 13, 0x7f}, {5, 10, 1}, {6, 10, 6}, {7, 12, 1}});
    // Owners (bytes 26-29) of another table.
    WriteTriples(folder + "/owners", {{1, 26, 8}, {3, 26, 7}, {5, 27, 1}});
    // Slot bitmaps and item maps at the start of the data, and the first items.
    WriteTriples(folder + "/data_heads", {{0, 40, 0xff}, {1, 41, 0}, {2, 40, 0x80}, {3, 44, 0xff}, {4, 42, 0x10},
                                          {5, 48, 0xff}, {6, 52, 0x7f}, {7, 45, 3}});
    // Forty single-byte changes spread over the pages, half of them in the first 128 bytes.
    std::vector<std::vector<std::uint32_t>> scattered;
    for (std::uint32_t i = 0, x = 4242; i < 40; ++i) {
        x = x * 1103515245u + 12345u;
        scattered.push_back({x >> 8, i % 2 ? (x >> 12) % 128 : (x >> 12) % kRecordsPageSize, x >> 24});
    }
    WriteTriples(folder + "/scattered", scattered);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && (std::string(argv[2]) == "nodes" || std::string(argv[2]) == "records"))) {
        std::fprintf(stderr, "usage: fuzz_diskfile_seeds <folder> [nodes|records]\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (argc == 3) {
        if (std::string(argv[2]) == "records")
            MakeRecordSeeds(folder);
        else
            MakeNodeSeeds(folder);
        return 0;
    }
    MakeDatabase(folder + "/plain_small", false, 40, 0);
    MakeDatabase(folder + "/plain_chain", false, 600, 6);
    MakeDatabase(folder + "/encrypted", true, 300, 3);
    TACRDiskPageManager bare{TACRLockParams{}};
    bare.CreateAndOpenDatabase(folder + "/bare", u"", kFuzzPageSize, kFuzzExtentPageCount);
    bare.CloseDatabase();
    return 0;
}
