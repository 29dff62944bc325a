// Translation between the class library's table definitions, the components' advanced and
// foreign-key definitions and the engine's metadata definitions; the record copy between
// two datasets; the engine's version text.
#include <algorithm>
#include <vector>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODMain.h"
#include "VODMainDefs.h"

namespace {

// The engine version the datasets report.
constexpr double VODCurrentVersion = 4.9;

// The names of a field-name list in order ("A, B;C" gives A, B and C).
std::vector<std::string> SplitFieldNames(const std::string& Text) {
    // Blank entries are dropped, so "A;;B" gives A and B. The last name has no separator after it:
    // the text's end stands in for one, and start then passes text.size() and ends the loop. An
    // empty text makes one pass and yields no names.
    std::vector<std::string> names;
    const std::string text = VODReplaceCommaToSemiColonInFieldNameNames(Text);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string name = vcl::Trim(text.substr(start, end - start));
        if (!name.empty()) names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// The counterpart of SplitFieldNames: no separator leads or trails, and an empty list gives an
// empty string.
std::string JoinNames(const std::vector<std::string>& Names) {
    std::string text;
    for (const std::string& name : Names) {
        if (!text.empty()) text += ';';
        text += name;
    }
    return text;
}

// Names match by exact spelling, case included: "b" is not found in a list that holds "B".
bool Contains(const std::vector<std::string>& Names, const std::string& Name) {
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

}  // namespace

// ---- Field-name lists and small maps ----------------------------------------------------------

void GetNamesList(vcl::TStrings* Strings, const std::string& Text) {
    if (Strings == nullptr) return;
    Strings->Clear();
    for (const std::string& name : SplitFieldNames(Text)) Strings->Add(name);
}

// Spaces stay in the result, so "A, B" becomes "A; B"; trimming is left to SplitFieldNames.
std::string VODReplaceCommaToSemiColonInFieldNameNames(const std::string& Text) {
    std::string result = Text;
    std::replace(result.begin(), result.end(), ',', ';');
    return result;
}

// Any value without a counterpart falls back to no compression instead of raising; the reverse
// function does the same.
TACRCompressionAlgorithm ConvertCompressionAlgorithmToVODCompressionAlgorithm(TCompressionAlgorithm Value) {
    switch (Value) {
        case caZLIB: return acaZLIB;
        case caBZIP: return acaBZIP;
        case caPPM: return acaPPM;
        default: return acaNone;
    }
}

TCompressionAlgorithm ConvertVODCompressionAlgorithmToCompressionAlgorithm(TACRCompressionAlgorithm Value) {
    switch (Value) {
        case acaZLIB: return caZLIB;
        case acaBZIP: return caBZIP;
        case acaPPM: return caPPM;
        default: return caNone;
    }
}

// ---- Field definitions ------------------------------------------------------------------------

void ConvertFieldDefsToVODFieldDefs(const vcl::TFieldDefs& Source, TACRFieldDefs& Target) {
    // Required is not carried over here; in the engine's metadata it is a not-null constraint,
    // which ConvertAdvFieldDefsToVODFieldDefs builds.
    Target.Clear();
    for (int i = 0; i < Source.Count(); ++i) {
        const vcl::TFieldDef* source = Source[i];
        TACRFieldDef* def = Target.AddCreated();
        def->Name = source->Name;
        def->SetFieldDefDataType(FieldTypeToVODAdvFieldType(source->DataType), source->Size);
    }
}

void ConvertFieldDefsToAdvFieldDefs(const vcl::TFieldDefs& Source, TACRAdvFieldDefs& Target) {
    Target.Clear();
    for (int i = 0; i < Source.Count(); ++i) {
        const vcl::TFieldDef* source = Source[i];
        Target.Add(source->Name, FieldTypeToVODAdvFieldType(source->DataType), source->Size, source->Required());
    }
}

void ConvertAdvFieldDefsToFieldDefs(const TACRAdvFieldDefs& Source, vcl::TFieldDefs& Target) {
    Target.Clear();
    for (std::int32_t i = 0; i < Source.GetCount(); ++i) {
        const TACRAdvFieldDef* source = Source.GetDef(i);
        Target.Add(source->Name, VODAdvFieldTypeToFieldType(source->DataType), source->Size, source->Required);
    }
}

// Splits each advanced definition in two: storage properties go to the field definition, while
// Required and the value bounds become separate constraints tied to the field by name and
// ObjectId. Both targets are cleared first, so constraints from other sources, such as foreign
// keys, have to be added after this call.
void ConvertAdvFieldDefsToVODFieldDefs(const TACRAdvFieldDefs& Source, TACRFieldDefs& FieldDefs,
                                       const TACRIndexDefs& IndexDefs, TACRConstraintDefs& ConstraintDefs,
                                       bool Temporary) {
    FieldDefs.Clear();
    ConstraintDefs.Clear();
    for (std::int32_t i = 0; i < Source.GetCount(); ++i) {
        const TACRAdvFieldDef* source = Source.GetDef(i);
        TACRFieldDef* def = FieldDefs.AddCreated();
        def->Name = source->Name;
        def->SetFieldDefDataType(source->DataType, source->Size);
        def->AutoincIncrement = source->AutoincIncrement;
        def->AutoincInitialValue = source->AutoincInitialValue;
        def->AutoincMinValue = source->AutoincMinValue;
        def->AutoincMaxValue = source->AutoincMaxValue;
        def->AutoincCycled = source->AutoincCycled;
        def->DefaultValue.Assign(source->DefaultValue, true);
        def->BLOBCompressionAlgorithm =
            ConvertCompressionAlgorithmToVODCompressionAlgorithm(source->BlobCompressionAlgorithm);
        def->BLOBCompressionMode = source->BlobCompressionMode;
        def->BLOBBlockSize = source->BlobBlockSize;
        // A temporary table gets field definitions only; neither the field constraints below nor
        // the index constraints after the loop are made for it.
        if (Temporary) continue;
        if (source->Required) {
            TACRConstraintDefNotNull* notNull = ConstraintDefs.AddNotNull();
            notNull->Target.Name = def->Name;
            notNull->Target.ObjectId = def->ObjectId;
        }
        // One bound is enough for a check. With a minimum of 1 and no maximum, the check holds 1
        // and a null maximum.
        if (!source->MinValue.GetIsNull() || !source->MaxValue.GetIsNull()) {
            TACRConstraintDefCheck* check = ConstraintDefs.AddCheck();
            check->Target.Name = def->Name;
            check->Target.ObjectId = def->ObjectId;
            check->MinValue.Assign(source->MinValue, true);
            check->MaxValue.Assign(source->MaxValue, true);
        }
    }
    if (Temporary) return;
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) AddConstraintForIndex(*IndexDefs.GetIndexDef(i), ConstraintDefs);
}

// Works in two passes: the first copies the visible fields, the second reads the constraints back
// into Required, MinValue and MaxValue. It undoes the split made by
// ConvertAdvFieldDefsToVODFieldDefs.
void ConvertVODFieldDefsToAdvFieldDefs(const TACRFieldDefs& VisibleFieldDefs, const TACRFieldDefs& TableFieldDefs,
                                       const TACRConstraintDefs& ConstraintDefs, TACRAdvFieldDefs& Target) {
    Target.Clear();
    for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
        const TACRFieldDef* source = VisibleFieldDefs.GetDef(i);
        // Required starts as false and is raised only by a not-null constraint in the second pass.
        TACRAdvFieldDef* def = Target.Add(source->Name, source->AdvancedFieldType, source->Size, false);
        def->AutoincIncrement = source->AutoincIncrement;
        def->AutoincInitialValue = source->AutoincInitialValue;
        def->AutoincMinValue = source->AutoincMinValue;
        def->AutoincMaxValue = source->AutoincMaxValue;
        def->AutoincCycled = source->AutoincCycled;
        def->BlobCompressionAlgorithm = ConvertVODCompressionAlgorithmToCompressionAlgorithm(source->BLOBCompressionAlgorithm);
        def->BlobCompressionMode = source->BLOBCompressionMode;
        def->BlobBlockSize = source->BLOBBlockSize;
        def->DefaultValue.Assign(source->DefaultValue, true);
    }
    // The visible field showing the table field at TableFieldNo, or null.
    auto visibleFor = [&](std::int32_t TableFieldNo) -> TACRAdvFieldDef* {
        // Relies on Target having been filled in the order of VisibleFieldDefs, so one position
        // serves both lists. If the visible fields show table fields 2 and 0, a constraint on
        // table field 2 finds position 0 and changes Target's first definition.
        for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i)
            if (VisibleFieldDefs.GetDef(i)->FieldNoReference == TableFieldNo) return Target.GetDef(i);
        return nullptr;
    };
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TACRConstraintDef* constraint = ConstraintDefs.GetDef(i);
        switch (constraint->ConstraintType) {
            case ctNotNull: {
                const std::int32_t id = static_cast<const TACRConstraintDefNotNull*>(constraint)->Target.ObjectId;
                const std::int32_t fieldNo = TableFieldDefs.GetDefNumberByObjectId(id);
                // A constraint whose field is missing from the table's definitions is an error,
                // whereas one whose field exists but is not visible is passed over.
                if (fieldNo < 0) throw EACRException(30032, ErrorLFieldNumberNotFound, {id});
                if (TACRAdvFieldDef* def = visibleFor(fieldNo)) def->Required = true;
                break;
            }
            case ctCheck: {
                const auto* check = static_cast<const TACRConstraintDefCheck*>(constraint);
                const std::int32_t fieldNo = TableFieldDefs.GetDefNumberByObjectId(check->Target.ObjectId);
                if (fieldNo < 0) throw EACRException(30031, ErrorLFieldNumberNotFound, {check->Target.ObjectId});
                if (TACRAdvFieldDef* def = visibleFor(fieldNo)) {
                    def->MinValue.Assign(check->MinValue, true);
                    def->MaxValue.Assign(check->MaxValue, true);
                }
                break;
            }
            // Keys, unique constraints and foreign-key actions set no property of an advanced
            // field definition, so they are skipped; a type not listed here raises, which makes a
            // newly added constraint type show up.
            case ctPK:
            case ctFK:
            case ctUnique:
            case ctFKAction:
                break;
            default:
                throw EACRException(30039, ErrorGNotImplementedYet);
        }
    }
}

void ConvertVODFieldDefsToFieldDefs(const TACRFieldDefs& Source, const TACRConstraintDefs& ConstraintDefs,
                                    vcl::TFieldDefs& Target) {
    Target.Clear();
    for (std::int32_t i = 0; i < Source.GetCount(); ++i) {
        const TACRFieldDef* source = Source.GetDef(i);
        Target.Add(source->Name, VODAdvFieldTypeToFieldType(source->AdvancedFieldType), source->Size, false);
    }
    // Not-null constraints are applied afterwards because the field definitions do not hold the
    // flag. The ObjectId leads to the engine's definition and its name to the class library's one,
    // which is looked up by name here.
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TACRConstraintDef* constraint = ConstraintDefs.GetDef(i);
        if (constraint->ConstraintType != ctNotNull) continue;
        const std::int32_t id = static_cast<const TACRConstraintDefNotNull*>(constraint)->Target.ObjectId;
        const TACRMetaObjectDef* field = Source.GetDefByObjectId(id);
        // An ObjectId that Source does not hold is skipped here, unlike in
        // ConvertVODFieldDefsToAdvFieldDefs, which raises.
        if (field == nullptr) continue;
        const int index = Target.IndexOf(field->Name);
        if (index >= 0) Target[index]->SetRequired(true);
    }
}

// Gives a unique index the constraint that stands for it, with the index as its target and the
// index columns listed by name. A null result means that the index is neither primary nor unique
// and that nothing was added.
TACRConstraintDef* AddConstraintForIndex(const TACRIndexDef& IndexDef, TACRConstraintDefs& ConstraintDefs) {
    TACRConstraintDefUnique* constraint = nullptr;
    // Primary is tested first, so an index flagged both primary and unique yields one primary key
    // constraint and no second, unique one.
    if (IndexDef.Primary)
        constraint = ConstraintDefs.AddPK();
    else if (IndexDef.Unique)
        constraint = ConstraintDefs.AddUnique();
    else
        return nullptr;
    constraint->Name = IndexDef.Name;
    constraint->Target.Name = IndexDef.Name;
    constraint->Target.ObjectId = IndexDef.ObjectId;
    for (std::int32_t i = 0; i < IndexDef.GetColumnCount(); ++i) {
        TACRConstraintColumn column;
        column.Name = IndexDef.GetIndexColumn(i).FieldName;
        constraint->Columns.push_back(column);
    }
    return constraint;
}

bool FindFieldInFieldDefs(const vcl::TFieldDefs& FieldDefs, const std::string& Name) {
    return FieldDefs.IndexOf(Name) >= 0;
}

// ---- Index definitions ------------------------------------------------------------------------

void FillVODIndexDef(TACRIndexDef& Target, const std::string& IndexName, const std::string& Fields,
                     vcl::TIndexOptions Options, const std::string& CaseInsFields, const std::string& DescFields,
                     const vcl::TFieldDefs& FieldDefs, const TACRAdvFieldDefs& AdvFieldDefs) {
    // All checks come before the first assignment to Target, so a refused definition leaves Target
    // as it was.
    if (IndexName.empty()) throw EACRException(20048, ErrorAInvalidIndexName, {std::string()});
    if (Fields.empty()) throw EACRException(20049, ErrorACannotFindIndexField, {std::string()});
    const std::vector<std::string> names = SplitFieldNames(Fields);
    const std::vector<std::string> descending = SplitFieldNames(DescFields);
    const std::vector<std::string> caseInsensitive = SplitFieldNames(CaseInsFields);
    // The option covers all columns only when no field list narrows it. For fields "A;B" with
    // ixDescending, an empty DescFields makes both descending, while DescFields "B" makes only B
    // descending. Case insensitivity follows the same rule.
    const bool allDescending = Options.Contains(vcl::ixDescending) && descending.empty();
    const bool allCaseInsensitive = Options.Contains(vcl::ixCaseInsensitive) && caseInsensitive.empty();
    // A field may be known to either list of definitions; only a name absent from both is refused.
    for (const std::string& name : names)
        if (!FindFieldInFieldDefs(FieldDefs, name) && AdvFieldDefs.Find(name) == nullptr)
            throw EACRException(20050, ErrorACannotFindIndexField, {name});

    Target.Name = IndexName;
    Target.IndexType = itBTree;
    Target.Unique = Options.Contains(vcl::ixUnique);
    Target.Primary = Options.Contains(vcl::ixPrimary);
    // Going through 0 discards the columns of an earlier definition before the new ones are made.
    Target.SetColumnCount(0);
    Target.SetColumnCount(static_cast<std::int32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        TACRIndexColumn& column = Target.GetIndexColumn(static_cast<std::int32_t>(i));
        column.FieldName = names[i];
        column.Descending = allDescending || Contains(descending, names[i]);
        column.CaseInsensitive = allCaseInsensitive || Contains(caseInsensitive, names[i]);
    }
}

void ConvertIndexDefToVODIndexDef(const vcl::TIndexDef& Source, TACRIndexDef& Target,
                                  const vcl::TFieldDefs& FieldDefs, const TACRAdvFieldDefs& AdvFieldDefs) {
    FillVODIndexDef(Target, Source.Name, Source.Fields, Source.Options, Source.CaseInsFields, Source.DescFields,
                    FieldDefs, AdvFieldDefs);
}

void ConvertIndexDefsToVODIndexDefs(const vcl::TIndexDefs& Source, TACRIndexDefs& Target,
                                    const vcl::TFieldDefs& FieldDefs, const TACRAdvFieldDefs& AdvFieldDefs) {
    Target.Clear();
    // Each entry is added before it is filled, so when a definition is refused, Target keeps the
    // earlier ones and the entry that failed.
    for (int i = 0; i < Source.Count(); ++i)
        ConvertIndexDefToVODIndexDef(*Source[i], *Target.AddCreated(), FieldDefs, AdvFieldDefs);
}

// Direction and case handling are given as field lists, not as options, since they can differ by
// column. Columns A and B with B descending give Fields "A;B" and DescFields "B", which
// FillVODIndexDef reads back to the same columns.
void ConvertVODIndexDefsToIndexDefs(const TACRIndexDefs& Source, vcl::TIndexDefs& Target) {
    Target.Clear();
    for (std::int32_t i = 0; i < Source.GetCount(); ++i) {
        const TACRIndexDef* source = Source.GetIndexDef(i);
        std::vector<std::string> fields, descending, caseInsensitive;
        for (std::int32_t c = 0; c < source->GetColumnCount(); ++c) {
            const TACRIndexColumn& column = source->GetIndexColumn(c);
            fields.push_back(column.FieldName);
            if (column.Descending) descending.push_back(column.FieldName);
            if (column.CaseInsensitive) caseInsensitive.push_back(column.FieldName);
        }
        vcl::TIndexOptions options;
        if (source->Unique) options.Include(vcl::ixUnique);
        if (source->Primary) options.Include(vcl::ixPrimary);
        Target.Add(source->Name, JoinNames(fields), options);
        // The new definition was appended, so it is the last one; its two field lists are set
        // separately because the Add call takes only name, fields and options.
        vcl::TIndexDef* def = Target[Target.Count() - 1];
        def->DescFields = JoinNames(descending);
        def->CaseInsFields = JoinNames(caseInsensitive);
    }
}

// ---- Foreign keys -----------------------------------------------------------------------------

void VODConvertForeignKeyDefToConstraintDef(const TACRForeignKeyDef& Source, TACRConstraintDefForeignKey& Target) {
    // The column list is checked before Target is written, so a key without columns raises and
    // leaves Target unchanged.
    const std::vector<std::string> names = SplitFieldNames(Source.Fields);
    if (names.empty())
        throw EACRException(11418, ErrorLErrorNoColumnsSpecified, {Source.Name, Source.ReferencedTableName});
    Target.Name = Source.Name;
    Target.RelatedTable.Name = Source.ReferencedTableName;
    // Only names are known at this point: the key and its columns carry -1 in place of an object
    // id.
    Target.ObjectId = -1;
    // These casts, and the opposite ones in ConvertConstraintDefsToForeignKeyDefs, need the
    // component's and the engine's enumerations to keep the same numeric values; a change to one
    // has to be made in the other.
    Target.MatchType = static_cast<TACRConstraintForeignKeyMatchType>(Source.MatchType);
    Target.OnDelete = static_cast<TACRConstraintForeignKeyAction>(Source.OnDelete);
    Target.OnUpdate = static_cast<TACRConstraintForeignKeyAction>(Source.OnUpdate);
    Target.Columns.clear();
    for (const std::string& name : names) {
        TACRConstraintColumn column;
        column.Name = name;
        column.ObjectId = -1;
        Target.Columns.push_back(column);
    }
}

// Target is not cleared, so the keys join the constraints already there. Call it after
// ConvertAdvFieldDefsToVODFieldDefs, which clears the list and would otherwise remove them.
void VODConvertForeignKeyDefsToConstraintDefs(const TACRForeignKeyDefs& Source, TACRConstraintDefs& Target) {
    for (std::int32_t i = 0; i < Source.GetCount(); ++i)
        VODConvertForeignKeyDefToConstraintDef(*Source.GetDef(i), *Target.AddFK());
}

void ConvertConstraintDefsToForeignKeyDefs(const TACRConstraintDefs& Source, TACRForeignKeyDefs& Target) {
    Target.Clear();
    for (std::int32_t i = 0; i < Source.GetCount(); ++i) {
        const TACRConstraintDef* constraint = Source.GetDef(i);
        // The list mixes constraint types, and the type test is what makes the static cast below
        // valid.
        if (constraint->ConstraintType != ctFK) continue;
        const auto* foreignKey = static_cast<const TACRConstraintDefForeignKey*>(constraint);
        std::vector<std::string> columns;
        for (const TACRConstraintColumn& column : foreignKey->Columns) columns.push_back(column.Name.str());
        Target.Add(foreignKey->Name.str(), JoinNames(columns), foreignKey->RelatedTable.Name.str(),
                   static_cast<TACRForeignKeyMatchType>(foreignKey->MatchType),
                   static_cast<TACRForeignKeyAction>(foreignKey->OnDelete),
                   static_cast<TACRForeignKeyAction>(foreignKey->OnUpdate));
    }
}

// Keeps keys that point at their own table valid when the definitions move to a table of another
// name: references to the old name follow, references to other tables stay.
void VODFixForeignKeysSelfReferences(const std::string& OldTableName, const std::string& NewTableName,
                                     TACRForeignKeyDefs& ForeignKeyDefs) {
    for (std::int32_t i = 0; i < ForeignKeyDefs.GetCount(); ++i) {
        TACRForeignKeyDef* def = ForeignKeyDefs.GetDef(i);
        if (os::CompareText(def->ReferencedTableName, OldTableName, true) == 0) def->ReferencedTableName = NewTableName;
    }
}

// ---- Dataset copy -----------------------------------------------------------------------------

namespace {

// A source field copied into a destination field; DefIndex is the destination's field
// definition (and advanced field definition) position.
struct TFieldPair {
    vcl::TField* Source;
    vcl::TField* Destination;
    int DefIndex;
    const TACRAdvFieldDef* AdvDef;
};

// The text of whatever a step of the copy raised.
template <class Step>
bool RunStep(Step&& step, std::string& Error) {
    // Turns a std::exception into False plus its text, which lets the copy log a failure and go
    // on. Exceptions of other types pass through. On success Error keeps its previous text, so it
    // means something only after a False result.
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        Error = e.what();
    }
    return false;
}

// Copies one field value by the destination's kind.
void CopyFieldValue(const vcl::TField& Source, vcl::TField& Destination) {
    // The destination's type decides, so a narrower source field is still read as 64 bits for a
    // large integer destination. Byte fields travel as strings; everything else is left to the
    // field's own Assign.
    switch (Destination.DataType()) {
        case vcl::ftLargeint:
            Destination.SetAsLargeInt(Source.AsLargeInt());
            break;
        case vcl::ftBytes:
        case vcl::ftVarBytes:
            Destination.SetAsString(Source.AsString());
            break;
        default:
            Destination.Assign(&Source);
            break;
    }
}

// The highest (lowest for a negative increment) autoincrement value copied into each
// destination field, and whether that field received one.
struct TAutoincTracker {
    std::vector<std::int64_t> Highest;
    std::vector<std::int64_t> Lowest;
    std::vector<bool> Tracked;

    void Track(int Slot, std::int64_t Value) {
        const auto slot = static_cast<std::size_t>(Slot);
        // The first value sets both ends, so the zeros the arrays start with never take part:
        // after -5 and -9 the highest is -5, not 0.
        if (!Tracked[slot]) {
            Highest[slot] = Lowest[slot] = Value;
            Tracked[slot] = true;
            return;
        }
        Highest[slot] = std::max(Highest[slot], Value);
        Lowest[slot] = std::min(Lowest[slot], Value);
    }
};

}  // namespace

// Copies all source records into new destination records, matching fields by name. Failures of
// single fields or records do not stop the copy; they are gathered in the returned text, which is
// empty when nothing went wrong. The source returns to its starting record at the end, and the
// destination's autoincrement values are brought up to date for the operations that need it.
std::string CopyDatasets(vcl::TDataSet& Source, vcl::TDataSet& Destination, bool ProgressOnSource,
                         TACRTableOperation Operation, const std::function<void()>& AfterPost) {
    std::string log;
    std::int64_t recordNo = 1;
    // Settles a pending edit in the source first, since the copy is about to move through its
    // records.
    Source.CheckBrowseMode();
    const std::int64_t recordCount = Source.RecordCount();

    // A dataset that does not implement the reporter gives null here; report then calls nothing
    // and never asks for an abort.
    auto* progress = dynamic_cast<TACRTableProgressReporter*>(ProgressOnSource ? &Source : &Destination);
    auto report = [&](double Percent) {
        bool abort = false;
        if (progress != nullptr) progress->DoOnProgress(Percent, Operation, abort);
        return abort;
    };
    // An abort at this point leaves both datasets untouched, as the source has not moved and
    // nothing has been inserted.
    if (report(0)) return "Operation aborted";

    const vcl::TBookmark bookmark = Source.GetBookmark();
    TACRAutoincTarget* autoinc = nullptr;
    // For any other operation autoinc stays null, which turns off both the tracking of values and
    // the final update.
    if (Operation == tbopImport || Operation == tbopRestructure || Operation == tbopRepair)
        autoinc = dynamic_cast<TACRAutoincTarget*>(&Destination);
    TAutoincTracker tracker;
    // There is one slot per field definition of the destination, so a pair's DefIndex can be used
    // directly as the slot number.
    const std::size_t slots = static_cast<std::size_t>(Destination.FieldDefs().Count());
    tracker.Highest.assign(slots, 0);
    tracker.Lowest.assign(slots, 0);
    tracker.Tracked.assign(slots, false);

    std::string error;
    // If the first record cannot be reached, nothing is copied, but the closing steps after the
    // loop still run.
    if (!RunStep([&] { Source.First(); }, error)) {
        log = ErrorLCannotRetrieveFirstRecord;
    } else {
        std::vector<TFieldPair> pairs;
        for (int i = 0; i < Source.FieldCount(); ++i) {
            vcl::TField* source = Source.Fields()[i];
            // The pairs are worked out once, before the loop. A source field with no definition or
            // no field object of that name in the destination is left out.
            const int defIndex = Destination.FieldDefs().IndexOf(source->FieldName());
            vcl::TField* destination = Destination.FindField(source->FieldName());
            if (defIndex < 0 || destination == nullptr) continue;
            const TACRAdvFieldDef* advDef = nullptr;
            if (autoinc != nullptr && defIndex < autoinc->GetAdvFieldDefs().GetCount())
                advDef = autoinc->GetAdvFieldDefs().GetDef(defIndex);
            pairs.push_back({source, destination, defIndex, advDef});
        }

        std::int64_t lastReported = 0;
        while (!Source.Eof()) {
            if (RunStep([&] { Destination.Insert(); }, error)) {
                for (const TFieldPair& pair : pairs) {
                    const bool copied = RunStep(
                        [&] {
                            // Null needs its own branch: a typed read such as AsLargeInt would
                            // turn it into 0, and Clear also removes a default the new record may
                            // have filled in.
                            if (pair.Source->IsNull())
                                pair.Destination->Clear();
                            else
                                CopyFieldValue(*pair.Source, *pair.Destination);
                        },
                        error);
                    if (!copied) {
                        // The message is built before the Clear below, which reuses the same error
                        // variable and could overwrite the text.
                        log += vcl::Format(ErrorLErrorCopyingTableRecord, {recordNo, pair.Source->FieldName(), error});
                        log += Crlf;
                        // A field that failed is emptied so that no partial value stays; the
                        // remaining fields are still copied and the record is still posted.
                        RunStep([&] { pair.Destination->Clear(); }, error);
                        continue;
                    }
                    // Every autoincrement width fits 64 bits, so the value is read as such
                    // (an unsigned 32-bit value would not fit a 32-bit read).
                    if (pair.AdvDef != nullptr && IsAutoincFieldType(pair.AdvDef->DataType) &&
                        !pair.Destination->IsNull()) {
                        std::int64_t value = 0;
                        // The value is read back from the destination, so it is the one that field
                        // really holds. It is tracked before Post and therefore counts even if the
                        // record is then refused.
                        if (RunStep([&] { value = pair.Destination->AsLargeInt(); }, error))
                            tracker.Track(pair.DefIndex, value);
                    }
                }
                if (!RunStep([&] { Destination.Post(); }, error)) {
                    log += vcl::Format(ErrorLErrorCopyingTableRecordWas, {recordNo, error});
                    log += Crlf;
                    // Leaves the insert state after a refused post, so the next record starts with
                    // a fresh Insert.
                    RunStep([&] { Destination.Cancel(); }, error);
                } else if (AfterPost) {
                    // Runs only for a record that was posted, and outside RunStep: an exception
                    // from the callback ends the copy and reaches the caller.
                    AfterPost();
                }
            } else {
                log += vcl::Format(ErrorLErrorCopyingTableRecordWas, {recordNo, error});
                log += Crlf;
            }

            // The number advances before the move so that the message can name both records: if
            // the step after record 5 fails, it gets 6 for the one not reached and 5 for the last
            // one handled.
            ++recordNo;
            if (!RunStep([&] { Source.Next(); }, error)) {
                log += Crlf;
                log += vcl::Format(ErrorLCannotRetieveRecordOperation, {recordNo, recordNo - 1});
                log += Crlf;
                break;
            }
            // The share of the records done so far: it reaches 100 with the last record.
            if (recordCount > 0) {
                const double percent = static_cast<double>(recordNo - 1) * 100.0 / static_cast<double>(recordCount);
                const auto whole = static_cast<std::int64_t>(percent);
                // Progress is reported only when the whole percentage grows. With 250 records,
                // record 1 gives 0.4 and stays silent, and record 3 gives 1.2 and is reported.
                if (whole > lastReported) {
                    lastReported = whole;
                    if (report(percent)) {
                        log += Crlf;
                        // Records already posted stay in the destination; the abort only ends the
                        // loop and leaves its text in the log.
                        log += "Operation aborted";
                        break;
                    }
                }
            }
        }
    }

    // Also runs after an abort or a failed step, because the records copied so far already hold
    // autoincrement values that the destination's counter has to take into account.
    if (autoinc != nullptr) {
        const TACRAdvFieldDefs& advDefs = autoinc->GetAdvFieldDefs();
        // The two definition lists can differ in length, and the smaller count keeps the index
        // valid for both.
        const auto count = std::min<std::size_t>(slots, static_cast<std::size_t>(advDefs.GetCount()));
        for (std::size_t i = 0; i < count; ++i) {
            const TACRAdvFieldDef* def = advDefs.GetDef(static_cast<std::int32_t>(i));
            if (!tracker.Tracked[i] || !IsAutoincFieldType(def->DataType)) continue;
            // The counter continues from the end it is heading for: after copying 7, 3 and 12, an
            // increment of 1 takes 12 and an increment of -1 takes 3.
            const std::int64_t value = def->AutoincIncrement < 0 ? tracker.Lowest[i] : tracker.Highest[i];
            if (!RunStep([&] { autoinc->SetLastAutoincValue(static_cast<std::int32_t>(i), value); }, error)) {
                log += error;
                log += Crlf;
            }
        }
    }
    // A failure to return to the starting record is neither logged nor raised.
    if (!bookmark.empty()) RunStep([&] { Source.GotoBookmark(bookmark); }, error);
    // The closing report comes whatever the outcome, even after an abort, and its own abort answer
    // is ignored.
    report(100);
    return log;
}

// ---- Version ----------------------------------------------------------------------------------

std::string VODGetCurrentVersion() {
    // The separator is set in a copy of the settings, so the text does not depend on the user's
    // locale and the application's settings stay as they are. 4.9 gives "4.90 ", with the trailing
    // space as part of the result.
    vcl::TFormatSettings settings = vcl::FormatSettings();
    settings.DecimalSeparator = '.';
    return vcl::Format("%.2f", {VODCurrentVersion}, settings) + " ";
}
