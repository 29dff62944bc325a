// Foreign keys of the table object: a key (ctFK) lives in the referencing (detail) table, and
// the table it references (the master) keeps a ctFKAction naming it back; the two are made,
// renamed and dropped together. The detail side checks a record before it is stored; the
// master side runs the delete and update rules before a master record goes or its primary
// key changes. Both reach the partner table through a second cursor of the same session,
// opened by the components' hook, and search it with expressions the SQL engine builds.
//
// Invariants.
// - Every partner cursor this file opens is closed and freed on every path, and an
//   expression handed to a partner cursor as its filter outlives that cursor.
// - A key and its action name each other by name and object ID; both IDs come from the
//   database, so they are unique in the file.
// - A key is added only after its master took the action and wrote it; a failure on the
//   way takes the new action out of the master again, so no half pair is left in memory.
#include <map>
#include <optional>

#include "Collation.h"
#include "VODBaseEngine.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODTypeConvert.h"

TACRPartnerCursorOpener VODSharedPartnerCursorOpener;
TACRForeignKeyExpressionBuilders VODForeignKeyExpressions;

namespace {

constexpr char TemporaryForeignKeyPrefix[] = "ACRFKTNP_";
constexpr std::size_t TemporaryForeignKeyPrefixLength = sizeof(TemporaryForeignKeyPrefix) - 1;

std::string Upper(const std::string& Text) { return os::UpperCase(Text); }

[[noreturn]] void RaiseNotInstalled() {
    throw EACRException(VODNotSupportedByTableLayer, ErrorLErrorOperationIsNotSupported);
}

TACRBaseSession& SessionOf(TACRCursor& Cursor) {
    if (Cursor.Session == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    return *Cursor.Session;
}

// The open table object behind a cursor of the same database.
TACRTableData& TableOf(TACRDatabaseData* Database, TACRCursor& Cursor) {
    TACRTableData* table =
        Database != nullptr ? dynamic_cast<TACRTableData*>(Database->FindTableData(Cursor)) : nullptr;
    if (table == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    return *table;
}

// One partner table opened for a foreign-key step: its cursor with a record buffer of its
// own, closed and freed when this object goes (errors while closing are swallowed: the
// step's outcome does not depend on letting go of a read cursor).
//
// A key referencing its own table reads and changes that table through a second cursor on
// the caller's table object, of the caller's session: the caller already holds the table
// (exclusively, perhaps, which a new opening by name would be refused).
class TPartnerTable {
public:
    TPartnerTable(TACRTableData& Owner, TACRCursor& Caller, const std::string& TableName, bool Exclusive)
        : database_(Owner.DatabaseData) {
        if (!Exclusive && Upper(TableName) == Upper(Owner.TableName)) {
            if (!VODTableCursorOpener) RaiseNotInstalled();
            cursor_ = VODTableCursorOpener(Owner, Caller);
            self_ = &Owner;
        } else {
            const TACRPartnerCursorOpener& opener = Exclusive ? VODPartnerCursorOpener : VODSharedPartnerCursorOpener;
            if (!opener) RaiseNotInstalled();
            cursor_ = opener(SessionOf(Caller), TableName, Caller.InMemory);
        }
        if (!cursor_) throw EACRException(11631, ErrorLNilPointerOccured);
        if (cursor_->CurrentRecordBuffer == nullptr) {
            cursor_->CurrentRecordBuffer = cursor_->AllocateRecordBuffer();
            ownBuffer_ = true;
        }
    }
    ~TPartnerTable() {
        try {
            // A filter this file handed the cursor stays this file's (a cursor may free the
            // filter it holds when it closes): the cursor lets go of it first.
            cursor_->SQLFilterExpression = nullptr;
            if (ownBuffer_) cursor_->FreeRecordBuffer(cursor_->CurrentRecordBuffer);
            cursor_->CloseTable();
        } catch (...) {
        }
        try {
            cursor_.reset();
        } catch (...) {
        }
    }
    TPartnerTable(const TPartnerTable&) = delete;
    TPartnerTable& operator=(const TPartnerTable&) = delete;

    TACRCursor& Cursor() { return *cursor_; }
    TACRTableData& Table() { return self_ != nullptr ? *self_ : TableOf(database_, *cursor_); }

private:
    TACRDatabaseData* database_;
    TACRTableData* self_ = nullptr;
    std::unique_ptr<TACRCursor> cursor_;
    bool ownBuffer_ = false;
};

// The definition named Name (any case) and its place, or null.
TACRConstraintDef* FindConstraint(const TACRConstraintDefs& Defs, const std::string& Name, std::int32_t& Index) {
    const std::string upper = Upper(Name);
    for (Index = 0; Index < Defs.GetCount(); ++Index)
        if (Upper(Defs.GetDef(Index)->Name.str()) == upper) return Defs.GetDef(Index);
    Index = -1;
    return nullptr;
}

bool IsForeignKeyKind(const TACRConstraintDef& Def) {
    return Def.ConstraintType == ctFK || Def.ConstraintType == ctFKAction;
}

// Takes the action named ActionName out of Table again (after a failed key creation).
void RemoveAction(TACRTableData& Table, const std::string& ActionName) noexcept {
    if (!Table.ConstraintManager) return;
    std::int32_t index = -1;
    if (FindConstraint(Table.ConstraintManager->ConstraintDefs, ActionName, index) != nullptr)
        Table.ConstraintManager->ConstraintDefs.Delete(index);
}

// Whether the master holds the record the detail cursor's current key names: the master
// is searched with the built expression (any record, from the beginning, no bitmap).
bool MasterRecordExists(TACRTableData& Detail, TACRCursor& MasterCursor, TACRTableData& Master,
                        TACRCursor& DetailCursor, const TACRConstraintDefForeignKey& Def) {
    const TACRIndexDef* primary = MasterCursor.GetIndexDefs().FindPrimaryIndex();
    if (primary == nullptr)
        throw EACRException(11424, ErrorLErrorCheckingConstraintForeignKey,
                            {Def.Name.str(), Detail.TableName, Def.RelatedTable.Name.str()});
    if (primary->GetColumnCount() < static_cast<std::int32_t>(Def.Columns.size()))
        throw EACRException(11425, ErrorLErrorCheckingConstraintForeignKeyIn,
                            {Def.Name.str(), Detail.TableName, primary->Name.str(), Def.RelatedTable.Name.str()});
    if (!VODForeignKeyExpressions.Check) RaiseNotInstalled();
    std::unique_ptr<TACRExpression> search = VODForeignKeyExpressions.Check(MasterCursor, DetailCursor, Def, *primary);
    TACRRecordID found{-1, 0};
    return Master.FindRecord(MasterCursor, search.get(), nullptr, true, true, found, nullptr, false, true);
}

// Points the detail cursor at the records referencing the master cursor's record (its old
// key for an update) and answers whether there are none. Filter keeps the expression the
// detail cursor now filters by; it must outlive the detail cursor.
bool NoDetailRecordReferences(TACRTableData& Master, TACRCursor& DetailCursor, TACRCursor& Cursor, bool IsUpdate,
                              const TACRConstraintDefForeignKeyAction& Action,
                              std::unique_ptr<TACRExpression>& Filter) {
    const TACRIndexDef* primary = Master.IndexManager ? Master.IndexManager->IndexDefs.FindPrimaryIndex() : nullptr;
    if (primary == nullptr)
        throw EACRException(11457, ErrorLErrorCheckingConstraintForeignKey,
                            {Action.LinkedConstraint.Name.str(), Action.RelatedTable.Name.str(), Master.TableName});
    if (primary->GetColumnCount() < static_cast<std::int32_t>(Action.Columns.size()))
        throw EACRException(11458, ErrorLErrorCheckingConstraintForeignKeyIn,
                            {Action.LinkedConstraint.Name.str(), Action.RelatedTable.Name.str(), primary->Name.str(),
                             Master.TableName});
    if (!VODForeignKeyExpressions.ActionFilter) RaiseNotInstalled();
    if (IsUpdate) {
        if (Cursor.OldRecordBuffer == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
        std::swap(Cursor.CurrentRecordBuffer, Cursor.OldRecordBuffer);
        try {
            Filter = VODForeignKeyExpressions.ActionFilter(DetailCursor, Cursor, Action, *primary);
        } catch (...) {
            std::swap(Cursor.CurrentRecordBuffer, Cursor.OldRecordBuffer);
            throw;
        }
        std::swap(Cursor.CurrentRecordBuffer, Cursor.OldRecordBuffer);
    } else {
        Filter = VODForeignKeyExpressions.ActionFilter(DetailCursor, Cursor, Action, *primary);
    }
    DetailCursor.SetSQLFilter(Filter.get());
    // The cursor's count of a filtered view builds its bitmap; the disk engine brings the
    // table's state up to date on the way.
    return DetailCursor.GetRecordCount() == 0;
}

// Sets the key columns of every referencing record the detail cursor sees: to null, to
// their defaults, or to the master's new key (cascade).
void UpdateDetailRecords(TACRTableData& Master, TACRCursor& DetailCursor, TACRCursor& Cursor,
                         TACRConstraintForeignKeyAction Rule, const TACRConstraintDefForeignKeyAction& Action) {
    const TACRIndexDef* primary = nullptr;
    if (Rule == cfkaCascade) {
        primary = Master.IndexManager ? Master.IndexManager->IndexDefs.FindPrimaryIndex() : nullptr;
        if (primary == nullptr)
            throw EACRException(11460, ErrorLErrorCheckingConstraintForeignKey,
                                {Action.LinkedConstraint.Name.str(), Action.RelatedTable.Name.str(), Master.TableName});
    }
    vcl::TStringList names;
    std::vector<std::unique_ptr<TACRVariant>> owned;
    std::vector<TACRVariant*> values;
    for (std::size_t i = 0; i < Action.Columns.size(); ++i) {
        const std::string& column = Action.Columns[i].Name.str();
        const TACRFieldDef* detailField = DetailCursor.FieldDefs.GetFieldDefByName(column);
        if (detailField == nullptr)
            throw EACRException(11458, ErrorLInvalidForeignKeyDefinitionInTable,
                                {Action.LinkedConstraint.Name.str(), Action.RelatedTable.Name.str(), column});
        auto value = std::make_unique<TACRVariant>(detailField->BaseFieldType);
        switch (Rule) {
            case cfkaSetNull:
                break;
            case cfkaSetDefault:
                if (!detailField->DefaultValue.GetIsNull()) value->Assign(detailField->DefaultValue, true);
                break;
            case cfkaCascade: {
                const std::string masterName = primary->GetIndexColumn(static_cast<std::int32_t>(i)).FieldName;
                const std::int32_t masterField = Cursor.FieldDefs.GetDefNumberByName(masterName);
                if (masterField < 0)
                    throw EACRException(11461, ErrorLInvalidForeignKeyDefinitionInTable,
                                        {Action.LinkedConstraint.Name.str(), Master.TableName, masterName});
                Cursor.GetFieldValue(*value, masterField, true, true);
                break;
            }
            default:
                throw EACRException(11462, ErrorLErrorInvalidForeignKey,
                                    {static_cast<std::int32_t>(Rule), Master.TableName,
                                     Action.LinkedConstraint.Name.str(), Action.RelatedTable.Name.str()});
        }
        names.Add(column);
        values.push_back(value.get());
        owned.push_back(std::move(value));
    }
    DetailCursor.UpdateVisibleRecords(names, values, 0, Rule == cfkaCascade);
}

}  // namespace

// ---- Detail side --------------------------------------------------------------------------

bool TACRTableData::IsForeignKeyNullValuesOK(TACRCursor& Cursor, const TACRConstraintDefForeignKeyAction& Def,
                                             bool& MixedNulls) {
    MixedNulls = false;
    bool anyNull = false;
    bool anyValue = false;
    for (std::size_t i = 0; i < Def.Columns.size(); ++i) {
        std::int32_t fieldNo = -1;
        if (!FieldManager || VODFindFieldByObjectId(FieldManager->FieldDefs, Def.Columns[i].ObjectId, fieldNo) == nullptr)
            throw EACRException(11422, ErrorLErrorCheckingConstraint,
                                {Def.Name.str(), TableName, static_cast<std::int32_t>(i), Def.Columns[i].ObjectId});
        const bool isNull = CheckNullFlag(fieldNo, Cursor.CurrentRecordBuffer);
        anyNull = anyNull || isNull;
        anyValue = anyValue || !isNull;
        if (Def.MatchType == cfkmtDefault && isNull) return true;
        if (Def.MatchType == cfkmtPartial && !isNull) return false;
    }
    switch (Def.MatchType) {
        case cfkmtDefault:
            return false;
        case cfkmtFull:
            MixedNulls = anyNull && anyValue;
            return anyNull && !anyValue;
        case cfkmtPartial:
            return true;
        default:
            throw EACRException(11421, ErrorLErrorCheckingConstraintForeign,
                                {Def.Name.str(), TableName, static_cast<std::int32_t>(Def.MatchType)});
    }
}

bool TACRTableData::IsForeignKeyConstraintFailed(TACRCursor* Cursor, const TACRConstraintDefForeignKey& Def) {
    if (Cursor == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    bool mixedNulls = false;
    const bool needsNoMaster = IsForeignKeyNullValuesOK(*Cursor, Def, mixedNulls);
    if (mixedNulls) return true;
    if (needsNoMaster) return false;
    std::optional<TPartnerTable> master;
    try {
        master.emplace(*this, *Cursor, Def.RelatedTable.Name.str(), false);
    } catch (const std::exception& Error) {
        throw EACRException(11423, ErrorLErrorCheckingConstraintForeignKeyInTable,
                            {Def.Name.str(), TableName, std::string(Error.what())});
    }
    return !MasterRecordExists(*this, master->Cursor(), master->Table(), *Cursor, Def);
}

void TACRTableData::CheckRecordsCompatibleWithForeignKey(TACRCursor& Cursor, TACRCursor& MasterCursor,
                                                         const TACRConstraintDefForeignKey& Def) {
    TACRTableData& master = TableOf(DatabaseData, MasterCursor);
    TACRCursorPosition* position = Cursor.SavePosition();
    std::uint8_t* savedBuffer = Cursor.CurrentRecordBuffer;
    std::uint8_t* walkBuffer = nullptr;
    try {
        walkBuffer = Cursor.AllocateRecordBuffer();
        Cursor.CurrentRecordBuffer = walkBuffer;
        Cursor.InternalFirst();
        while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
            bool mixedNulls = false;
            const bool needsNoMaster = IsForeignKeyNullValuesOK(Cursor, Def, mixedNulls);
            if (mixedNulls || (!needsNoMaster && !MasterRecordExists(*this, MasterCursor, master, Cursor, Def)))
                throw EACRException(11586, ErrorLConstraintForeignKeyViolated, {Def.Name.str(), TableName});
        }
    } catch (...) {
        Cursor.CurrentRecordBuffer = savedBuffer;
        if (walkBuffer != nullptr) Cursor.FreeRecordBuffer(walkBuffer);
        Cursor.RestorePosition(*position);
        Cursor.FreePosition(position);
        throw;
    }
    Cursor.CurrentRecordBuffer = savedBuffer;
    Cursor.FreeRecordBuffer(walkBuffer);
    Cursor.RestorePosition(*position);
    Cursor.FreePosition(position);
}

void TACRTableData::CheckForeignKeyDefinition(const TACRConstraintDefForeignKey& Def, TACRCursor& MasterCursor) {
    const std::string& master = Def.RelatedTable.Name.str();
    // A key referencing its own table is checked against the table's own definitions: a
    // table being created has them before its cursor does (the primary key is declared in
    // the same statement).
    const bool selfReference = Upper(master) == Upper(TableName) && IndexManager && FieldManager;
    const TACRIndexDef* primary = selfReference ? IndexManager->IndexDefs.FindPrimaryIndex()
                                                : MasterCursor.GetIndexDefs().FindPrimaryIndex();
    const TACRFieldDefs& masterFields = selfReference ? FieldManager->FieldDefs : MasterCursor.FieldDefs;
    if (primary == nullptr)
        throw EACRException(11442, ErrorLInvalidForeignKeyDefinition, {Def.Name.str(), TableName, master});
    if (primary->GetColumnCount() != static_cast<std::int32_t>(Def.Columns.size()))
        throw EACRException(11443, ErrorLInvalidForeignKeyDefinitionIn, {Def.Name.str(), TableName, master});
    for (std::size_t i = 0; i < Def.Columns.size(); ++i) {
        const std::string& column = Def.Columns[i].Name.str();
        const TACRFieldDef* field = FieldManager ? FieldManager->FieldDefs.GetFieldDefByName(column) : nullptr;
        if (field == nullptr)
            throw EACRException(11444, ErrorLInvalidForeignKeyDefinitionInTable, {Def.Name.str(), TableName, column});
        const std::string masterColumn = primary->GetIndexColumn(static_cast<std::int32_t>(i)).FieldName;
        const TACRFieldDef* masterField = masterFields.GetFieldDefByName(masterColumn);
        if (masterField == nullptr)
            throw EACRException(11445, ErrorLInvalidForeignKeyDefinitionInTablePrimary,
                                {Def.Name.str(), TableName, masterColumn, master});
        if (GetCommonDataType(field->BaseFieldType, masterField->BaseFieldType) == bftUnknown ||
            !IsConvertableFieldType(field->AdvancedFieldType) || !IsConvertableFieldType(masterField->AdvancedFieldType))
            throw EACRException(11446, ErrorLInvalidForeignKeyDefinitionInTableTypes,
                                {Def.Name.str(), TableName, column, masterColumn, master});
    }
}

// ---- Creating, dropping and renaming ------------------------------------------------------

void TACRTableData::AddForeignKey(TACRCursor& Cursor, TACRConstraintDefForeignKey& ForeignKeyDef) {
    const bool selfReference = Upper(ForeignKeyDef.RelatedTable.Name.str()) == Upper(TableName);
    std::optional<TPartnerTable> partner;
    if (!selfReference) partner.emplace(*this, Cursor, ForeignKeyDef.RelatedTable.Name.str(), true);
    TACRCursor& masterCursor = selfReference ? Cursor : partner->Cursor();
    TACRTableData& master = selfReference ? *this : partner->Table();

    if (!ConstraintManager) ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
    std::int32_t index = -1;
    if (FindConstraint(ConstraintManager->ConstraintDefs, ForeignKeyDef.Name.str(), index) != nullptr)
        throw EACRException(11588, ErrorLCannotCreateForeignKey, {ForeignKeyDef.Name.str(), TableName});
    for (TACRConstraintColumn& column : ForeignKeyDef.Columns) {
        const TACRFieldDef* field = FieldManager ? FieldManager->FieldDefs.GetFieldDefByName(column.Name) : nullptr;
        if (field == nullptr)
            throw EACRException(11587, ErrorLCannotCreateForeignKeyColumn,
                                {ForeignKeyDef.Name.str(), column.Name.str(), TableName});
        column.ObjectId = field->ObjectId;
    }
    CheckForeignKeyDefinition(ForeignKeyDef, masterCursor);
    CheckRecordsCompatibleWithForeignKey(Cursor, masterCursor, ForeignKeyDef);

    // The key's own ID names it in its partner: it must be a fresh one of this database.
    ForeignKeyDef.ObjectId = DatabaseData->GetNewObjectId();
    TACRConstraintDefForeignKeyAction* action = master.CreateForeignKeyAction(ForeignKeyDef, TableName, -1);
    const std::string actionName = action->Name.str();
    ForeignKeyDef.LinkedConstraint.Name = action->Name;
    ForeignKeyDef.LinkedConstraint.ObjectId = action->ObjectId;
    try {
        if (!selfReference) master.WriteMetadataChanges(SessionOf(masterCursor).SessionId);
        ConstraintManager->ConstraintDefs.AddFK()->Assign(ForeignKeyDef);
    } catch (...) {
        RemoveAction(master, actionName);
        throw;
    }
    ConstraintManager->NoConstraints = false;
}

void TACRTableData::CheckForeignKeyDefinitionsAndCreateForeignKeyActions(TACRCursor& Cursor) {
    if (!ConstraintManager) return;
    TACRConstraintDefs& defs = ConstraintManager->ConstraintDefs;
    std::map<std::string, std::unique_ptr<TPartnerTable>> masters;
    std::vector<std::pair<TACRTableData*, std::string>> created;
    try {
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            if (defs.GetDef(i)->ConstraintType != ctFK) continue;
            auto* key = static_cast<TACRConstraintDefForeignKey*>(defs.GetDef(i));
            const std::string masterName = Upper(key->RelatedTable.Name.str());
            TACRCursor* masterCursor = &Cursor;
            TACRTableData* master = this;
            if (masterName != Upper(TableName)) {
                std::unique_ptr<TPartnerTable>& partner = masters[masterName];
                if (!partner) partner = std::make_unique<TPartnerTable>(*this, Cursor, key->RelatedTable.Name.str(), true);
                masterCursor = &partner->Cursor();
                master = &partner->Table();
            }
            CheckForeignKeyDefinition(*key, *masterCursor);
            TACRConstraintDefForeignKeyAction* action = master->CreateForeignKeyAction(*key, TableName, -1);
            created.emplace_back(master, action->Name.str());
            key->LinkedConstraint.Name = action->Name;
            key->LinkedConstraint.ObjectId = action->ObjectId;
        }
        for (auto& [name, partner] : masters) partner->Table().WriteMetadataChanges(SessionOf(partner->Cursor()).SessionId);
    } catch (...) {
        for (auto& [table, actionName] : created) RemoveAction(*table, actionName);
        throw;
    }
}

void TACRTableData::DeleteConstraint(TACRCursor& Cursor, const std::string& Name, bool IgnoreReferences,
                                     bool KeepPartner) {
    TACRConstraintDefs* defs = ConstraintManager ? &ConstraintManager->ConstraintDefs : nullptr;
    std::int32_t index = -1;
    TACRConstraintDef* def = defs != nullptr ? FindConstraint(*defs, Name, index) : nullptr;
    if (def == nullptr) throw EACRException(11482, ErrorLErrorConstraintDoesNot, {Name, TableName});

    if (def->ConstraintType != ctPK) {
        if (IsForeignKeyKind(*def) && !KeepPartner) {
            const auto* link = static_cast<const TACRConstraintDefForeignKeyAction*>(def);
            const std::string other = link->RelatedTable.Name.str();
            const std::string partnerName = link->LinkedConstraint.Name.str();
            if (Upper(other) == Upper(TableName)) {
                // A self-reference: its partner is in this table, which the caller has open.
                DeleteConstraint(Cursor, partnerName, false, true);
            } else {
                TPartnerTable partner(*this, Cursor, other, true);
                partner.Cursor().DeleteConstraint(partnerName, false, true);
            }
        }
        if (FindConstraint(*defs, Name, index) != nullptr) defs->Delete(index);
        return;
    }

    if (defs->HasForeignKeyActions && !IgnoreReferences)
        throw EACRException(11483, ErrorLCannotDeleteConstraint, {def->Name.str(), TableName});
    const std::int32_t indexId = static_cast<const TACRConstraintDefPrimary*>(def)->Target.ObjectId;
    std::vector<std::string> actions;
    for (std::int32_t i = 0; i < defs->GetCount(); ++i)
        if (defs->GetDef(i)->ConstraintType == ctFKAction) actions.push_back(defs->GetDef(i)->Name.str());
    for (const std::string& action : actions) DeleteConstraint(Cursor, action, true, false);
    DeleteIndex(indexId, &Cursor);
}

void TACRTableData::RenameConstraintFKTemporaryNames(TACRConstraintDefForeignKeyAction& Def) {
    auto strip = [](TACRShortName& Name) {
        if (Upper(Name.str()).rfind(TemporaryForeignKeyPrefix, 0) != 0) return;
        if (Name.length() <= TemporaryForeignKeyPrefixLength)
            throw EACRException(11585, ErrorLInvalidForeignKeyTempoaray, {Name.str()});
        Name = Name.str().substr(TemporaryForeignKeyPrefixLength);
    };
    strip(Def.Name);
    strip(Def.LinkedConstraint.Name);
}

void TACRTableData::RenameReferenceTableName(TACRCursor&, const std::string& OldName, const std::string& NewName) {
    if (!ConstraintManager) return;
    TACRConstraintDefs& defs = ConstraintManager->ConstraintDefs;
    const std::string oldUpper = Upper(OldName);
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!IsForeignKeyKind(*defs.GetDef(i))) continue;
        auto* link = static_cast<TACRConstraintDefForeignKeyAction*>(defs.GetDef(i));
        if (Upper(link->RelatedTable.Name.str()) == oldUpper) link->RelatedTable.Name = NewName;
        RenameConstraintFKTemporaryNames(*link);
    }
}

void TACRTableData::RenameTableInForeignKeys(TACRCursor& Cursor, const std::string& OldName,
                                             const std::string& NewName) {
    std::map<std::string, std::string> partners;  // upper-cased name -> name as stored
    if (ConstraintManager) {
        const TACRConstraintDefs& defs = ConstraintManager->ConstraintDefs;
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            if (!IsForeignKeyKind(*defs.GetDef(i))) continue;
            const std::string& other = static_cast<const TACRConstraintDefForeignKeyAction*>(defs.GetDef(i))->RelatedTable.Name.str();
            if (Upper(other) != Upper(OldName)) partners.emplace(Upper(other), other);
        }
    }
    std::vector<std::unique_ptr<TPartnerTable>> opened;
    for (const auto& [upper, name] : partners) opened.push_back(std::make_unique<TPartnerTable>(*this, Cursor, name, true));
    for (auto& partner : opened) partner->Table().RenameReferenceTableName(partner->Cursor(), OldName, NewName);
    RenameReferenceTableName(Cursor, OldName, NewName);
}

// ---- Master side --------------------------------------------------------------------------

bool TACRTableData::IsPrimaryKeyUpdated(TACRCursor& Cursor) {
    const TACRIndexDef* primary = IndexManager ? IndexManager->IndexDefs.FindPrimaryIndex() : nullptr;
    if (primary == nullptr || Cursor.OldRecordBuffer == nullptr) return false;
    return IndexManager->CompareRecordBuffersByIndex(primary->ObjectId, Cursor.CurrentRecordBuffer,
                                                     Cursor.OldRecordBuffer, 0) != 0;
}

void TACRTableData::ExecuteForeignKeyActions(TACRCursor& Cursor, bool IsUpdate) {
    if (!ConstraintManager) return;
    TACRConstraintDefs& defs = ConstraintManager->ConstraintDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (defs.GetDef(i)->ConstraintType != ctFKAction) continue;
        const auto& action = *static_cast<const TACRConstraintDefForeignKeyAction*>(defs.GetDef(i));
        const TACRConstraintForeignKeyAction rule = IsUpdate ? action.OnUpdate : action.OnDelete;
        if (rule == cfkaNoAction) continue;
        if (IsUpdate && !IsPrimaryKeyUpdated(Cursor)) continue;

        std::unique_ptr<TACRExpression> filter;  // outlives the detail cursor that uses it
        TPartnerTable detail(*this, Cursor, action.RelatedTable.Name.str(), false);
        if (NoDetailRecordReferences(*this, detail.Cursor(), Cursor, IsUpdate, action, filter)) continue;
        if (rule == cfkaDefault) {
            if (IsUpdate)
                throw EACRException(11454, ErrorLCannotUpdateRecordSInTable,
                                    {TableName, action.LinkedConstraint.Name.str(), action.RelatedTable.Name.str()});
            throw EACRException(11455, ErrorLCannotDeleteRecordSInTable,
                                {TableName, action.LinkedConstraint.Name.str(), action.RelatedTable.Name.str()});
        }
        if (rule > cfkaSetDefault)
            throw EACRException(11456, ErrorLErrorInvalidForeignKey,
                                {static_cast<std::int32_t>(rule), TableName, action.LinkedConstraint.Name.str(),
                                 action.RelatedTable.Name.str()});
        if (!IsUpdate && rule == cfkaCascade)
            detail.Cursor().DeleteVisibleRecords();
        else
            UpdateDetailRecords(*this, detail.Cursor(), Cursor, rule, action);
    }
}
