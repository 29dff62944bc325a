// Table repair by copy at the storage level: the local cursor rebuilds a damaged disk table
// by creating an empty table with the same definitions under a fresh name, copying into it
// every record that can still be read, and letting the copy take the old table's name.
//
// Records are read forwards from the start until a read fails, then backwards from the end
// down to the record at which the forward pass stopped, so a damaged page in the middle costs
// only the records on it. While copying, the source reads in repair mode (a damaged
// variable-length value reads as NULL) and a BLOB value that cannot be read becomes empty.
//
// Invariants.
// - The old table is never given up before its replacement holds the name: the old table is
//   first renamed to a backup name, the copy then takes the old name, and only then is the
//   backup deleted. A failure anywhere in that exchange restores the old table under its own
//   name, drops the copy and makes the repair fail; the caller's table is then untouched.
// - Every record that could be read but not inserted into the copy is logged, whether the
//   target raised or refused it with a result code.
// - A copy into another database has no foreign keys or foreign-key actions: its partners
//   may not be there yet, and the caller adds the keys once every table is.
// - Both cursors get their own current record buffers back, and the source's repair mode is
//   cleared, however the copy ends.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "VODConverts.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"

namespace {

const char* const kLineBreak = "\r\n";
// The exchange of the old table for its repaired copy failed; the old table is unchanged.
const char* const kCannotReplaceTable = "Error - repair table failed. Cannot replace table '%s' due to error: ";

// The text of an exception caught by a catch-all handler.
std::string CurrentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Sets a cursor's repair mode for one scope and clears it at the end, whatever happens.
class TRepairModeScope {
public:
    explicit TRepairModeScope(TACRLocalCursor& Cursor) : cursor_(Cursor) { cursor_.RepairMode = true; }
    ~TRepairModeScope() { cursor_.RepairMode = false; }
    TRepairModeScope(const TRepairModeScope&) = delete;
    TRepairModeScope& operator=(const TRepairModeScope&) = delete;

private:
    TACRLocalCursor& cursor_;
};

// A fresh current record buffer for a cursor for one scope; the cursor's own buffer comes
// back at the end.
class TScratchRecordBuffer {
public:
    explicit TScratchRecordBuffer(TACRCursor& Cursor)
        : cursor_(Cursor), saved_(Cursor.CurrentRecordBuffer), buffer_(Cursor.AllocateRecordBuffer()) {
        cursor_.CurrentRecordBuffer = buffer_;
    }
    ~TScratchRecordBuffer() {
        cursor_.CurrentRecordBuffer = saved_;
        try {
            cursor_.FreeRecordBuffer(buffer_);
        } catch (...) {
        }
    }
    TScratchRecordBuffer(const TScratchRecordBuffer&) = delete;
    TScratchRecordBuffer& operator=(const TScratchRecordBuffer&) = delete;

private:
    TACRCursor& cursor_;
    std::uint8_t* saved_;
    std::uint8_t* buffer_;
};

bool SameRecordID(const TACRRecordID& A, const TACRRecordID& B) {
    return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
}

// Closes a cursor's table, ignoring errors: used on the way out of a failed step.
void CloseQuietly(TACRCursor& Cursor) {
    try {
        Cursor.CloseTable();
    } catch (...) {
    }
}

// Deletes the cursor's table with force, ignoring errors.
void DropQuietly(TACRCursor& Cursor) {
    CloseQuietly(Cursor);
    try {
        Cursor.DeleteTable(true);
    } catch (...) {
    }
}

// The autoincrement values copied so far: the highest per field, the lowest for a field
// that counts downwards. Cycled fields are not tracked.
struct TAutoincTracking {
    struct TSlot {
        std::int32_t FieldNo;
        bool Descending;
        std::int64_t Value;
    };
    std::vector<TSlot> Slots;
    bool FirstRecord = true;
    bool AnyCopied = false;

    explicit TAutoincTracking(const TACRFieldDefs& Fields) {
        for (std::int32_t i = 0; i < Fields.GetCount(); ++i) {
            const TACRFieldDef* def = Fields.GetDef(i);
            if (IsAutoincFieldType(def->AdvancedFieldType) && !def->AutoincCycled)
                Slots.push_back({i, def->AutoincIncrement < 0, 0});
        }
    }

    // Takes the values of the record just inserted into Target.
    void Track(TACRCursor& Target) {
        for (TSlot& slot : Slots) {
            TACRVariant value;
            Target.GetFieldValue(value, slot.FieldNo, true, true);
            if (value.GetIsNull()) continue;
            const std::int64_t v = value.GetDataAsSignedInt64();
            if (FirstRecord || (slot.Descending ? v < slot.Value : v > slot.Value)) slot.Value = v;
        }
        FirstRecord = false;
        AnyCopied = true;
    }

    // The target continues after the values copied.
    void Apply(TACRCursor& Target) const {
        if (!AnyCopied) return;
        for (const TSlot& slot : Slots) Target.SetLastAutoincValue(slot.Value, slot.FieldNo);
    }
};

}  // namespace

void TACRLocalCursor::RepairTable(std::string& Log, void* Context) {
    RepairTable(Log, static_cast<TACRBaseSession*>(Context));
}

bool TACRLocalCursor::RepairTable(std::string& Log, TACRBaseSession* TargetSession) {
    if (InMemory || Temporary) return true;
    if (!Exclusive) throw EACRException(11165, ErrorLErrorTableIsNotOpenedIn, {TableName});
    // Disk tables are neither renamed nor deleted inside a transaction: the exchange could
    // never finish, so nothing is begun.
    if (SessionInTransaction() || (TargetSession != nullptr && TargetSession->GetInTransaction()))
        throw EACRException(10838, ErrorLCannotPerformThisOperation);

    try {
        TACRFieldDefs noFields;
        TACRIndexDefs noIndexes;
        TACRConstraintDefs noConstraints;
        OpenTableByFieldDefs(noFields, noIndexes, noConstraints);
        InternalInitFieldDefs();
    } catch (...) {
        CloseQuietly(*this);
        return false;
    }

    const std::string oldName = TableName;
    auto target = std::make_unique<TACRLocalCursor>();
    target->Session = TargetSession ? TargetSession : Session;
    target->Exclusive = true;
    target->InMemory = false;
    target->Temporary = false;
    TACRLocalSession* targetLocal = target->GetLocalSession();
    const bool inPlace = target->Session == Session ||
                         (targetLocal != nullptr && targetLocal->DatabaseData != nullptr &&
                          targetLocal->DatabaseData == GetDatabaseData());

    std::string newName;
    try {
        do {
            newName = GetTemporaryName(oldName + "_REPAIRED_");
        } while (target->Session->TableExists(newName));
        target->TableName = newName;
        TACRFieldDefs fields;
        fields.Assign(FieldDefs);
        TACRIndexDefs indexes;
        indexes.Assign(GetIndexDefs());
        TACRConstraintDefs constraints;
        constraints.Assign(ConstraintDefs);
        // In another database the partner tables of the foreign keys need not exist yet: the
        // copy is made without its keys and actions, and the caller, which copies every
        // table, adds the keys again once all of them are there.
        if (!inPlace) {
            for (std::int32_t i = constraints.GetCount(); i-- > 0;) {
                const TACRConstraintType kind = constraints.GetDef(i)->ConstraintType;
                if (kind == ctFK || kind == ctFKAction) constraints.Delete(i);
            }
        }
        target->CreateTable(fields, indexes, constraints);
        target->CloseTable();
        TACRFieldDefs noFields;
        TACRIndexDefs noIndexes;
        TACRConstraintDefs noConstraints;
        target->OpenTableByFieldDefs(noFields, noIndexes, noConstraints);
        target->InternalInitFieldDefs();
    } catch (...) {
        Log += ErrorLErrorRepairTableFailed + newName + kLineBreak;
        if (!newName.empty()) DropQuietly(*target);
        CloseQuietly(*this);
        return false;
    }

    // What escapes the copy itself (no record buffers, the autoincrement values not set)
    // reaches the caller with the old table in place and the incomplete copy dropped.
    try {
        TryToCopyRecords(*target, Log);
        target->CloseTable();
        CloseTable();
    } catch (...) {
        DropQuietly(*target);
        CloseQuietly(*this);
        throw;
    }

    std::string backupName;
    bool oldRenamed = false;
    bool newRenamed = false;
    try {
        if (inPlace) {
            do {
                backupName = GetTemporaryName(oldName + "_BACKUP_");
            } while (Session->TableExists(backupName));
            RenameTable(backupName);
            oldRenamed = true;
            target->RenameTable(oldName);
            newRenamed = true;
            DeleteTable(false);
        } else {
            target->RenameTable(oldName);
        }
    } catch (...) {
        Log += vcl::Format(kCannotReplaceTable, {oldName}) + CurrentErrorText() + kLineBreak;
        try {
            if (newRenamed) target->RenameTable(newName);
            if (oldRenamed) RenameTable(oldName);
        } catch (...) {
            Log += vcl::Format(kCannotReplaceTable, {oldName}) + CurrentErrorText() + kLineBreak;
        }
        // Only a copy that no longer stands in the old table's place is dropped.
        if (!newRenamed || target->TableName != oldName) DropQuietly(*target);
        TableName = oldName;
        return false;
    }
    TableName = oldName;
    return true;
}

void TACRLocalCursor::TryToCopyRecords(TACRLocalCursor& Target, std::string& Log) {
    TRepairModeScope repairMode(*this);
    TAutoincTracking autoinc(FieldDefs);
    TScratchRecordBuffer sourceBuffer(*this);
    TScratchRecordBuffer targetBuffer(Target);

    std::vector<std::int32_t> blobFields;
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i)
        if (IsBLOBFieldType(FieldDefs.GetDef(i)->BaseFieldType)) blobFields.push_back(i);

    // Copies the source's current record into the target; a failure is logged, not raised.
    auto copyRecord = [&] {
        try {
            std::memcpy(Target.CurrentRecordBuffer, CurrentRecordBuffer,
                        static_cast<std::size_t>(std::min(RecordBufferSize, Target.RecordBufferSize)));
            for (const std::int32_t fieldNo : blobFields) {
                TACRStream* to = Target.InternalCreateBlobStream(true, fieldNo, bomWrite);
                try {
                    TACRStream* from = InternalCreateBlobStream(false, fieldNo, bomRead);
                    try {
                        to->CopyFrom(*from, 0);
                    } catch (...) {
                        InternalCloseBLOB(fieldNo);
                        throw;
                    }
                    InternalCloseBLOB(fieldNo);
                } catch (...) {
                    // An unreadable value becomes empty.
                    to->SetSize(std::int64_t{0});
                }
                to->Modified = true;
                Target.InternalCloseBLOB(fieldNo);
            }
            ClearBLOBStreams(false);
            Target.InternalInsert();
            Target.InternalPost(true);
            if (Target.PostResult != 0) {
                Log += ErrorLErrorDuringTableRepairingCannotInsert + TableName + kLineBreak + Target.PostMessage +
                       kLineBreak;
                return;
            }
            autoinc.Track(Target);
        } catch (...) {
            Log += ErrorLErrorDuringTableRepairingCannotInsert + TableName + kLineBreak + CurrentErrorText() +
                   kLineBreak;
            try {
                Target.ClearBLOBStreams(false);
                ClearBLOBStreams(false);
            } catch (...) {
            }
        }
    };

    auto readFailure = [&](std::int32_t NativeError) {
        return EACRException(NativeError, vcl::Format(ErrorLErrorDuringTableRepairing,
                                                      {CurrentRecordId.PageNo,
                                                       static_cast<int>(CurrentRecordId.PageItemNo)}) +
                                              TableName);
    };

    try {
        InternalFirst();
        for (;;) {
            const std::uint8_t result = GetRecordBuffer(grmNext);
            if (result == grrEOF) break;
            if (result == grrError) throw readFailure(11167);
            if (result != grrOK) break;
            copyRecord();
        }
    } catch (...) {
        Log += ErrorLErrorDuringTableRepairingCannot + TableName + kLineBreak + CurrentErrorText() + kLineBreak;
        const TACRRecordID stoppedAt = CurrentRecordId;
        const bool stoppedBeforeFirst = IsBOF;
        try {
            InternalLast();
            for (;;) {
                const std::uint8_t result = GetRecordBuffer(grmPrior);
                if (result == grrBOF) break;
                if (result == grrError) throw readFailure(11168);
                if (result != grrOK) break;
                if (!stoppedBeforeFirst && SameRecordID(CurrentRecordId, stoppedAt)) break;
                copyRecord();
            }
        } catch (...) {
            Log += ErrorLErrorDuringTableRepairingCannotGet + TableName + kLineBreak + CurrentErrorText() +
                   kLineBreak;
        }
    }
    autoinc.Apply(Target);
}
