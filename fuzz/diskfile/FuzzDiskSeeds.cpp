// Writes the database-file fuzzer's starting corpus into the folder given: small valid
// databases (256-byte pages) with a system directory, a table list of several pages, an
// active sessions file, used and freed pages, and the same once encrypted, so the fuzzer
// begins with every structure it is to break. With "nodes" after the folder it writes the
// B+-tree node fuzzer's corpus instead (FuzzNodesInput.h): the undamaged tree, damage to
// node headers (flags, entry counts, links), to keys and child references, and reopening at
// a wrong root.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzDiskInput.h"
#include "FuzzNodesInput.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "nodes")) {
        std::fprintf(stderr, "usage: fuzz_diskfile_seeds <folder> [nodes]\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (argc == 3) {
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
