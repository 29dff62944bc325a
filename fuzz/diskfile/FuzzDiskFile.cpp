// libFuzzer entry point over a database file: the input is the whole file. It is opened, its
// header and free-space maps are read, every page is read through the page cache, the system
// directory and the files it lists are read (the table list as a cached internal file, the
// active sessions file as a locked internal file), the table list is written back smaller,
// and a page is allocated and freed. Whatever the bytes, every refusal must be an
// EACRException: no crash, no sanitizer report, no hang, no allocation beyond what the file
// itself can hold. Any other exception escapes and stops the fuzzer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzDiskInput.h"
#include "VODDiskEngine.h"
#include "VODExcept.h"

namespace {

template <class Step>
void Try(Step&& step) {
    try {
        step();
    } catch (const EACRException&) {
    }
}

const std::string& DatabasePath() {
    static const std::string path = "fuzz_database_" + std::to_string(::getpid()) + ".adb";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::FILE* f = std::fopen(DatabasePath().c_str(), "wb");
        if (f == nullptr) return 0;
        const bool written = std::fwrite(data, 1, size, f) == size;
        if (std::fclose(f) != 0 || !written) return 0;
    }
    try {
        TACRDiskPageManager manager{TACRLockParams{1, 0}};
        manager.CryptoInfo = FuzzCryptoInfo();
        bool readOnly = false;
        manager.OpenDatabase(DatabasePath(), u"", readOnly, true, false);
        std::int32_t pageCount = 0;
        Try([&] { pageCount = manager.GetPageCount(); });
        Try([&] { manager.FreeSpaceManager->GetFreePageCount(); });
        for (std::int32_t page = 0; page < pageCount; ++page)
            Try([&] { manager.PutPage(manager.GetPage(kFuzzSession, page)); });
        manager.ClearCache();
        TACRSystemDirectory directory(&manager);
        Try([&] { directory.LoadDirectory(); });
        for (const TACRSystemDirectoryEntry& entry : directory.GetEntries()) {
            if (entry.FileType == dbftTablesList) {
                Try([&] {
                    TACRInternalDBFile file(&manager, PageTypeIDTableList);
                    file.OpenFile(entry.FirstPageNo, false);
                    file.ReadFile(kFuzzSession);
                    const std::int32_t keep = file.GetDataSize() / 2;
                    std::vector<std::uint8_t> half(file.GetData(), file.GetData() + keep);
                    file.ResizeFileData(keep);
                    if (keep > 0) std::copy(half.begin(), half.end(), file.GetData());
                    try {
                        file.WriteFile(kFuzzSession);
                        manager.ApplyChanges(kFuzzSession);
                    } catch (const EACRException&) {
                        Try([&] { manager.CancelChanges(kFuzzSession); });
                        throw;
                    }
                });
            } else if (entry.FileType == dbftActiveSessionsList) {
                Try([&] {
                    TACRInternalLockedDBFile file(&manager, PageTypeIDActiveSessionList);
                    if (!file.OpenFile(entry.FirstPageNo)) return;
                    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetFileSize()));
                    file.DirectReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0);
                    if (file.LockByte(0)) file.UnlockByte(0);
                });
            }
        }
        Try([&] {
            const std::int32_t page = manager.DirectAddPage();
            manager.InternalRemovePage(page);
        });
        Try([&] { manager.InternalRemovePage(pageCount / 2); });
        manager.ClearCache();
        manager.CloseDatabase();
    } catch (const EACRException&) {
    }
    return 0;
}
