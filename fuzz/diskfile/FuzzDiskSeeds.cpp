// Writes the database-file fuzzer's starting corpus into the folder given: small valid
// databases (256-byte pages) with a system directory, a table list of several pages, an
// active sessions file, used and freed pages, and the same once encrypted, so the fuzzer
// begins with every structure it is to break.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzDiskInput.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_diskfile_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    MakeDatabase(folder + "/plain_small", false, 40, 0);
    MakeDatabase(folder + "/plain_chain", false, 600, 6);
    MakeDatabase(folder + "/encrypted", true, 300, 3);
    TACRDiskPageManager bare{TACRLockParams{}};
    bare.CreateAndOpenDatabase(folder + "/bare", u"", kFuzzPageSize, kFuzzExtentPageCount);
    bare.CloseDatabase();
    return 0;
}
