// The constraint manager of the table layer and the table object's constraint operations.
// See VODBaseEngine.h.
#include <random>

#include "Collation.h"
#include "VODBaseEngine.h"
#include "VODConst.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODTypeConvert.h"

namespace {

// Draws a number from 0 to 65534, both ends included. Each thread has its own generator, seeded
// once on the thread's first call, so no lock is needed. The number is not unique by itself, so
// FillConstraintAutoNames tests each name it builds with it.
std::int32_t RandomNameSuffix() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int32_t>(0, 65534)(generator);
}

// Whether a constraint other than Index is named Name (any case).
bool IsNameTaken(const TACRConstraintDefs& Defs, const std::string& Name, std::int32_t Index) {
    const std::string upper = os::UpperCase(Name);
    // Index lets a definition be tested without matching its own entry. The value -1 equals no
    // position, so AddForeignKeyAction, whose action is not in the list yet, is tested against
    // every entry.
    for (std::int32_t i = 0; i < Defs.GetCount(); ++i)
        if (i != Index && os::UpperCase(Defs.GetDef(i)->Name.str()) == upper) return true;
    return false;
}

// The longest name a constraint of this kind can store: NOT NULL and CHECK keep length + 1
// in one byte.
std::size_t NameRoom(TACRConstraintType Type) {
    return Type == ctNotNull || Type == ctCheck ? TACRShortName::Capacity - 1 : TACRShortName::Capacity;
}

// Returns -1 both when the table has no field manager and when the name is unknown, so
// LinkObjectId needs only the test id < 0 and raises the error number that suits the constraint.
std::int32_t FieldObjectIdByName(const TACRTableData& Table, const std::string& Name) {
    if (!Table.FieldManager) return -1;
    const TACRFieldDef* field = Table.FieldManager->FieldDefs.GetFieldDefByName(Name);
    return field == nullptr ? -1 : field->ObjectId;
}

// The field of a resolved object ID and whether it is null in Record; false when the table
// has no such field.
bool FindField(const TACRTableData& Table, std::int32_t ObjectId, const TACRFieldDef*& Field, std::int32_t& FieldNo) {
    // Without a field manager Field becomes null and FieldNo keeps the value the caller gave it.
    // Callers pass FieldNo on to CheckNullFlag, so it may be used only after a true result.
    Field = Table.FieldManager ? VODFindFieldByObjectId(Table.FieldManager->FieldDefs, ObjectId, FieldNo) : nullptr;
    return Field != nullptr;
}

}  // namespace

// The table object passes itself here and holds the manager in ConstraintManager; the manager
// reaches the fields, indexes and object-ID source through TableData.
TACRBaseConstraintManager::TACRBaseConstraintManager(TACRTableData* TableData) : TableData(TableData) {}

void TACRBaseConstraintManager::LoadFromStream(vcl::TStream& Stream) {
    ConstraintDefs.LoadFromStream(Stream);
    // Loading can only clear NoConstraints; an empty list leaves it as it was. The names are not
    // resolved here: LinkObjectIds does that and sets the flag from the count either way.
    if (ConstraintDefs.GetCount() > 0) NoConstraints = false;
}

void TACRBaseConstraintManager::SaveToStream(vcl::TStream& Stream) { ConstraintDefs.SaveToStream(Stream); }

// Turns the names in one definition into the object IDs by which CheckConstraints finds fields and
// indexes. The field and index managers must already hold their definitions, since an unknown name
// raises an error. IDs written before the error stay in Def.
void TACRBaseConstraintManager::LinkObjectId(TACRConstraintDef& Def) {
    switch (Def.ConstraintType) {
        case ctPK:
        case ctUnique: {
            // Only selects the error number: both kinds share TACRConstraintDefUnique and are
            // resolved in the same way.
            const bool primary = Def.ConstraintType == ctPK;
            auto& unique = static_cast<TACRConstraintDefUnique&>(Def);
            // A missing index manager counts as an unknown index name, so both cases end in the
            // same error.
            const TACRIndexDef* index =
                TableData->IndexManager ? TableData->IndexManager->IndexDefs.GetIndexDefByName(unique.Target.Name) : nullptr;
            if (index == nullptr)
                throw EACRException(primary ? 30325 : 30326, ErrorGIndexNotFound, {unique.Target.Name.str()});
            unique.Target.ObjectId = index->ObjectId;
            for (TACRConstraintColumn& column : unique.Columns) {
                const std::int32_t id = FieldObjectIdByName(*TableData, column.Name);
                if (id < 0) throw EACRException(primary ? 30331 : 30332, ErrorLFieldNotFound, {column.Name.str()});
                column.ObjectId = id;
            }
            break;
        }
        // Only the key's columns in this table are resolved; the referenced table is not looked up
        // here.
        case ctFK: {
            auto& foreignKey = static_cast<TACRConstraintDefForeignKey&>(Def);
            for (TACRConstraintColumn& column : foreignKey.Columns) {
                const std::int32_t id = FieldObjectIdByName(*TableData, column.Name);
                if (id < 0) throw EACRException(11419, ErrorLFieldNotFound, {column.Name.str()});
                column.ObjectId = id;
            }
            break;
        }
        case ctNotNull:
        case ctCheck: {
            // A reference, so that the ID written below lands in the definition itself, whichever
            // of the two types it has.
            TACRConstraintColumn& target = Def.ConstraintType == ctNotNull
                                               ? static_cast<TACRConstraintDefNotNull&>(Def).Target
                                               : static_cast<TACRConstraintDefCheck&>(Def).Target;
            const std::int32_t id = FieldObjectIdByName(*TableData, target.Name);
            if (id < 0) throw EACRException(30027, ErrorLFieldNotFound, {target.Name.str()});
            target.ObjectId = id;
            break;
        }
        // AddForeignKeyAction fills in an action's object IDs itself, so no name is resolved
        // against this table.
        case ctFKAction:
            break;
        default:
            throw EACRException(30037, ErrorGNotImplementedYet);
    }
}

void TACRBaseConstraintManager::LinkObjectIds() {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) LinkObjectId(*ConstraintDefs.GetDef(i));
    // Reached only when every definition was resolved; a name that fails leaves the flag as it
    // was.
    NoConstraints = ConstraintDefs.GetCount() == 0;
}

// Names the definitions that have no name and keeps names already set. Each new name goes into the
// same list that IsNameTaken searches, so two unnamed CHECK constraints on one field end up
// different: the first takes the plain form, the second the plain form plus a random number.
void TACRBaseConstraintManager::FillConstraintAutoNames() {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        TACRConstraintDef* def = ConstraintDefs.GetDef(i);
        if (!def->Name.empty()) continue;
        std::string base;
        switch (def->ConstraintType) {
            case ctFK:
            case ctFKAction:
                base = GetTemporaryName("FOREIGN_KEY_");
                break;
            case ctNotNull:
                // Table Orders and field Id give $C_NotNull$Orders$Id.
                base = "$C_NotNull$" + TableData->TableName + "$" +
                       static_cast<TACRConstraintDefNotNull*>(def)->Target.Name.str();
                break;
            case ctCheck:
                base = "$C_Check$" + TableData->TableName + "$" +
                       static_cast<TACRConstraintDefCheck*>(def)->Target.Name.str();
                break;
            // Primary key and unique constraints land here only when unnamed.
            // AddConstraintFromIndex names them after their index, so no name is made up for them.
            default:
                throw EACRException(30038, ErrorGNotImplementedYet);
        }
        // Each retry starts again from base, so suffixes replace one another and do not pile up:
        // X, then X512, then X40731, until no other definition has the name.
        std::string name = base;
        while (IsNameTaken(ConstraintDefs, name, i)) name = base + std::to_string(RandomNameSuffix());
        // The length is tested after the suffix is added, because up to five digits can push a
        // name over the limit. A long name raises an error and is not cut, as a cut name would no
        // longer be the one tested for uniqueness.
        const std::size_t room = NameRoom(def->ConstraintType);
        if (name.size() > room)
            throw EACRException(11991, ErrorLNameIsTooLong, {name, static_cast<std::int32_t>(room)});
        def->Name = name;
    }
}

// Tests a record to be written against the definitions in list order and raises an error at the
// first violation. OldRecord, IsInsert and RecordID serve only the primary key and unique tests.
// The definitions must have been linked before, because fields and indexes are found by object ID.
void TACRBaseConstraintManager::CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID,
                                                 const std::uint8_t* NewRecord, const std::uint8_t* OldRecord,
                                                 bool IsInsert, const TACRRecordID& RecordID, bool SkipForeignKeys) {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TACRConstraintDef* def = ConstraintDefs.GetDef(i);
        const TACRFieldDef* field = nullptr;
        std::int32_t fieldNo = -1;
        switch (def->ConstraintType) {
            case ctPK: {
                const auto* primary = static_cast<const TACRConstraintDefPrimary*>(def);
                // The key columns are tested for null before the index is asked, so a null key is
                // reported with its field name and not as a duplicate.
                for (const TACRConstraintColumn& column : primary->Columns) {
                    if (!FindField(*TableData, column.ObjectId, field, fieldNo))
                        throw EACRException(30329, ErrorLFieldNumberNotFound, {column.ObjectId});
                    if (CheckNullFlag(fieldNo, NewRecord))
                        throw EACRException(30330, ErrorGConstraintViolatedValue, {def->Name.str(), field->Name.str()});
                }
                if (TableData->IsUniqueConstraintFailed(SessionID, primary->Target.ObjectId, NewRecord, OldRecord,
                                                        IsInsert, RecordID))
                    throw EACRException(30319, ErrorGPrimaryKeyConstraintViolated, {def->Name.str()});
                break;
            }
            case ctFK:
                // SkipForeignKeys is tested first, so that the foreign key test is not even
                // started when it is set.
                if (!SkipForeignKeys &&
                    TableData->IsForeignKeyConstraintFailed(Cursor, *static_cast<const TACRConstraintDefForeignKey*>(def)))
                    throw EACRException(11420, ErrorLConstraintForeignKeyViolated, {def->Name.str(), TableData->TableName});
                break;
            case ctUnique: {
                const auto* unique = static_cast<const TACRConstraintDefUnique*>(def);
                // Unlike the primary key, this kind has no null test of its own; nulls are left to
                // the index.
                if (TableData->IsUniqueConstraintFailed(SessionID, unique->Target.ObjectId, NewRecord, OldRecord,
                                                        IsInsert, RecordID))
                    throw EACRException(30320, ErrorGConstraintUniqueViolated, {def->Name.str()});
                break;
            }
            case ctNotNull: {
                const auto* notNull = static_cast<const TACRConstraintDefNotNull*>(def);
                if (!FindField(*TableData, notNull->Target.ObjectId, field, fieldNo))
                    throw EACRException(30024, ErrorLFieldNumberNotFound, {notNull->Target.ObjectId});
                if (CheckNullFlag(fieldNo, NewRecord))
                    throw EACRException(30026, ErrorGConstraintViolatedValue, {def->Name.str(), field->Name.str()});
                break;
            }
            case ctCheck: {
                const auto* check = static_cast<const TACRConstraintDefCheck*>(def);
                if (!FindField(*TableData, check->Target.ObjectId, field, fieldNo))
                    throw EACRException(30028, ErrorLFieldNumberNotFound, {check->Target.ObjectId});
                // A null value passes whatever the bounds are; forbidding null takes a separate
                // NOT NULL constraint. The break leaves only the switch, so the remaining
                // constraints are still tested.
                if (CheckNullFlag(fieldNo, NewRecord)) break;
                const std::uint8_t* value = NewRecord + field->MemoryOffset;
                // The bound is the left operand, so the result says how the bound stands to the
                // value. Each side passes its own type and size, because the two can differ.
                auto compare = [&](const TACRVariant& bound) {
                    return CompareValueBuffers(bound.GetDataBuffer(), value, bound.GetDataType(), field->BaseFieldType,
                                               false, false, -1, false, 0, bound.GetDataSize(), field->MemorySize);
                };
                // With a minimum of 10, the value 7 makes the bound greater and raises the error,
                // while 10 compares equal and passes. A null bound means no limit on that side.
                if (!check->MinValue.GetIsNull() && compare(check->MinValue) == cmprGreater)
                    throw EACRException(30029, ErrorGConstraintViolatedValueIn,
                                        {def->Name.str(), field->Name.str(), check->MinValue.GetDataAsString()});
                // With a maximum of 20, the value 21 makes the bound lower and raises the error;
                // 20 itself passes.
                if (!check->MaxValue.GetIsNull() && compare(check->MaxValue) == cmprLower)
                    throw EACRException(30030, ErrorGConstraintViolatedValueInField,
                                        {def->Name.str(), field->Name.str(), check->MaxValue.GetDataAsString()});
                break;
            }
            // Actions put no condition on the record here, but they share the list and must not
            // fall into the default error.
            case ctFKAction:
                break;
            default:
                throw EACRException(30036, ErrorGNotImplementedYet);
        }
    }
}

// Mirrors a primary or unique index as a constraint of the same name; other indexes add nothing.
// The index must already be among the index manager's definitions, because LinkObjectId looks it
// up again by name and raises an error when it is absent.
void TACRBaseConstraintManager::AddConstraintFromIndex(const TACRIndexDef& IndexDef) {
    if (!IndexDef.Primary && !IndexDef.Unique) return;
    TACRConstraintDefUnique* def = IndexDef.Primary ? static_cast<TACRConstraintDefUnique*>(ConstraintDefs.AddPK())
                                                    : ConstraintDefs.AddUnique();
    def->Name = IndexDef.Name;
    def->ReservedPair1.Name = TableData->TableName;
    def->Target.Name = IndexDef.Name;
    def->Target.ObjectId = IndexDef.ObjectId;
    for (std::int32_t i = 0; i < IndexDef.GetColumnCount(); ++i) {
        // Only the name is filled in; LinkObjectId supplies the column's object ID below.
        TACRConstraintColumn column;
        column.Name = IndexDef.GetIndexColumn(i).FieldName;
        def->Columns.push_back(column);
    }
    NoConstraints = false;
    def->ObjectId = TableData->DatabaseData->GetNewObjectId();
    LinkObjectId(*def);
}

// Removes the first primary key or unique constraint that rests on the index. The result says
// whether the list is now empty, not whether something was deleted: an unknown ID with an empty
// list also returns true.
bool TACRBaseConstraintManager::DeleteConstraintForIndexID(std::int32_t IndexID) {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TACRConstraintDef* def = ConstraintDefs.GetDef(i);
        if ((def->ConstraintType == ctPK || def->ConstraintType == ctUnique) &&
            static_cast<const TACRConstraintDefUnique*>(def)->Target.ObjectId == IndexID) {
            ConstraintDefs.Delete(i);
            break;
        }
    }
    NoConstraints = ConstraintDefs.GetCount() == 0;
    return NoConstraints;
}

TACRConstraintDefForeignKeyAction* TACRBaseConstraintManager::AddForeignKeyAction(
    const TACRConstraintDefForeignKey& ForeignKey, const std::string& TableName, std::int32_t TableID) {
    // The plain name is tried first, FK1_Action for a key FK1. If it is taken, temporary names
    // with the prefix FK1_Action_ are drawn until one is free.
    std::string name = ForeignKey.Name.str() + "_Action";
    while (IsNameTaken(ConstraintDefs, name, -1)) name = GetTemporaryName(ForeignKey.Name.str() + "_Action_");
    if (name.size() > TACRShortName::Capacity)
        throw EACRException(11993, ErrorLNameIsTooLong, {name, static_cast<std::int32_t>(TACRShortName::Capacity)});
    // The name and the ID are settled before the entry is added, so a name that is too long or an
    // ID overflow leaves no half-filled action in the list.
    const std::int32_t id = TableData->DatabaseData->GetNewObjectId();
    TACRConstraintDefForeignKeyAction* action = ConstraintDefs.AddFKAction();
    action->Name = name;
    action->ObjectId = id;
    action->RelatedTable.Name = TableName;
    action->RelatedTable.ObjectId = TableID;
    // The action repeats the key's identity, columns and rules as they are now; later changes to
    // ForeignKey do not reach it.
    action->LinkedConstraint.Name = ForeignKey.Name;
    action->LinkedConstraint.ObjectId = ForeignKey.ObjectId;
    action->Columns = ForeignKey.Columns;
    action->OnDelete = ForeignKey.OnDelete;
    action->OnUpdate = ForeignKey.OnUpdate;
    action->MatchType = ForeignKey.MatchType;
    return action;
}

// ---- Table object: constraint operations ------------------------------------------------

void TACRTableData::CreateConstraintManager(TACRConstraintDefs& NewConstraintDefs) {
    // Runs before the current manager is dropped, so an unsupported kind leaves the table as it
    // was. The comparison relies on the supported kinds coming no later than ctFKAction in the
    // enumeration.
    for (std::int32_t i = 0; i < NewConstraintDefs.GetCount(); ++i)
        if (NewConstraintDefs.GetDef(i)->ConstraintType > ctFKAction) throw EACRException(30040, ErrorGNotImplementedYet);
    ConstraintManager.reset();
    FillDefsByObjectId(NewConstraintDefs);
    // The table name is written into the caller's own definitions, before Assign passes them to
    // the new manager.
    for (std::int32_t i = 0; i < NewConstraintDefs.GetCount(); ++i) {
        TACRConstraintDef* def = NewConstraintDefs.GetDef(i);
        switch (def->ConstraintType) {
            case ctPK:
            case ctUnique:
                static_cast<TACRConstraintDefUnique*>(def)->ReservedPair1.Name = TableName;
                break;
            case ctNotNull:
                static_cast<TACRConstraintDefNotNull*>(def)->ReservedPair1.Name = TableName;
                break;
            case ctCheck:
                static_cast<TACRConstraintDefCheck*>(def)->ReservedPair1.Name = TableName;
                break;
            default:
                break;
        }
    }
    ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
    ConstraintManager->ConstraintDefs.Assign(NewConstraintDefs);
    // Linking works on the manager's own list, so it must follow Assign. Automatic names come
    // last, when the target fields they are built from are known to exist.
    ConstraintManager->LinkObjectIds();
    ConstraintManager->FillConstraintAutoNames();
}

bool TACRTableData::IsUniqueConstraintFailed(std::int32_t SessionID, std::int32_t IndexID,
                                             const std::uint8_t* NewRecord, const std::uint8_t* OldRecord,
                                             bool IsInsert, const TACRRecordID&) {
    // An empty table cannot hold a duplicate, so the index is not opened. Otherwise the index is
    // asked whether it can take the record, and its answer is negated because true means a
    // violation here.
    if (InternalGetRecordCount() <= 0) return false;
    TACRIndex* index = IndexManager->OpenIndex(IndexID);
    return IsInsert ? !index->CanInsertRecord(SessionID, NewRecord)
                    : !index->CanUpdateRecord(SessionID, OldRecord, NewRecord);
}

TACRConstraintDefForeignKeyAction* TACRTableData::CreateForeignKeyAction(const TACRConstraintDefForeignKey& ForeignKeyDef,
                                                                         const std::string& ForeignTableName,
                                                                         std::int32_t TableID) {
    // A table without constraints may have no manager yet, and the action needs one to be kept in.
    if (!ConstraintManager) ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
    return ConstraintManager->AddForeignKeyAction(ForeignKeyDef, ForeignTableName, TableID);
}
