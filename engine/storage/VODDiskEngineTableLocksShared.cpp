// A table lock manager shared with other processes through the tables' locks files: the
// manager's requests go to the locks file of the table, opened on first use and kept while
// the manager lives.
#include <map>
#include <memory>
#include <string>

#include "Collation.h"
#include "VODConst.h"
#include "VODDiskEngineTableFiles.h"
#include "VODExcept.h"

void ShareTableLocksThroughFiles(TACRTableLocksManager& Manager, TACRDiskPageManager* PageManager,
                                 const TACRLockParams& LockParams,
                                 std::function<std::int32_t(const std::string& TableName)> LocksFilePage) {
    // The manager calls under its own section, so the map needs no lock of its own.
    auto files = std::make_shared<std::map<std::string, std::unique_ptr<TACRTableLocksFile>>>();
    Manager.LocksFile = [files, PageManager, LockParams, LocksFilePage = std::move(LocksFilePage)](
                            TACRTableLocksManager::TLocksFileRequest Request, const std::string& TableName,
                            std::int32_t SessionID, TACRLockType LockType, const TACRRecordID* RecordID) -> bool {
        using Request_t = TACRTableLocksManager::TLocksFileRequest;
        const std::string key = os::UpperCase(TableName);
        auto it = files->find(key);
        if (it == files->end()) {
            // A release finds the file that the grant opened.
            if (Request == Request_t::UnlockTable || Request == Request_t::UnlockRecord)
                throw EACRException(10762, ErrorLNilPointerOccured);
            const std::int32_t firstPage = LocksFilePage(TableName);
            if (firstPage < 0) return false;
            auto file = std::make_unique<TACRTableLocksFile>(PageManager, LockParams);
            if (!file->OpenFile(firstPage)) return false;
            it = files->emplace(key, std::move(file)).first;
        }
        TACRTableLocksFile& file = *it->second;
        switch (Request) {
            case Request_t::LockTable: return file.LockTableIfLockAllowed(SessionID, LockType);
            case Request_t::UnlockTable: return file.UnlockTableIfPossible(SessionID, LockType);
            case Request_t::LockRecord: return file.LockRecordIfNotLocked(SessionID, *RecordID);
            case Request_t::UnlockRecord: return file.UnlockRecordIfPossible(SessionID, *RecordID);
        }
        return false;
    };
    Manager.LocalOnly = false;
}
