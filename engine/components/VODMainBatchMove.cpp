// The batch move: parameter checks, the field pairs, the table created anew for batCopy, the
// side tables, the record loop with its chunked transactions and progress, and the handling of
// refused and damaged records (see VODMainBatchMove.h for the invariants).
//
// The transaction of the destination's database is tried once (started and rolled back at
// once) before anything is changed, so that a database that cannot take one, or already has
// one, fails the move while the destination and the side tables are untouched. From then on
// every transaction that is active belongs to this move.
//
// The counters describe what the database holds: they are remembered at each commit, and a
// rollback (an abort from the progress event, or a failure) puts them back to those figures,
// as the side tables, which live in the same database, lose the same records.
#include "VODMainBatchMove.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "Collation.h"
#include "SysUtils.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMainDataSet.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

using vcl::TComponent;
using vcl::TField;
using vcl::Variant;

namespace {

const char* const kInvalidParameters = "Invalid batch move parameters";
const char* const kInvalidCommitCount = "Invalid batch move commit count";
const char* const kNoActiveIndex = "Invalid batch move - destination table should have active index for this mode";
const char* const kKeyViolation = "Batch move aborted due to key violation in destination table. Error message: ";
const char* const kProblem = "Batch move aborted due to problem with fields trimming in destination table";

bool SameText(const std::string& A, const std::string& B) { return os::UpperCase(A) == os::UpperCase(B); }

bool IsLargeint(const TField& Field) { return Field.DataType() == vcl::ftLargeint; }

// One Mappings line split into its destination and source field names.
void SplitMapping(const std::string& Line, std::string& Destination, std::string& Source) {
    const std::size_t equals = Line.find('=');
    if (equals == std::string::npos) {
        Destination = Source = Line;
        return;
    }
    Destination = Line.substr(0, equals);
    Source = Line.substr(equals + 1);
}

// Copies Source's value into Destination as a side table keeps it: 64-bit integers as such,
// everything else by the field's Assign (a null source clears the destination).
void CopyForLog(const TField& Source, TField& Destination) {
    if (IsLargeint(Source) && !Source.IsNull())
        Destination.SetAsLargeInt(Source.AsLargeInt());
    else
        Destination.Assign(&Source);
}

// Runs Step when no earlier error is kept; a failure is kept as the first error.
template <class Step>
void CleanupStep(std::exception_ptr& Failure, Step&& Body) {
    try {
        Body();
    } catch (...) {
        if (!Failure) Failure = std::current_exception();
    }
}

}  // namespace

TACRBatchMove::TACRBatchMove(TComponent* AOwner)
    : TComponent(AOwner), mappings_(std::make_unique<vcl::TStringList>()) {}

TACRBatchMove::~TACRBatchMove() {
    // The side tables exist only during a move; the datasets' notifications go with the base.
    CloseSideTables();
}

// ---- Properties ----

void TACRBatchMove::SetDestination(TACRTable* Value) {
    if (destination_ == Value) return;
    if (destination_ && static_cast<TComponent*>(destination_) != static_cast<TComponent*>(source_))
        destination_->RemoveFreeNotification(this);
    destination_ = Value;
    if (Value) Value->FreeNotification(this);
}

void TACRBatchMove::SetSource(TACRDataSet* Value) {
    if (source_ == Value) return;
    if (source_ && static_cast<TComponent*>(source_) != static_cast<TComponent*>(destination_))
        source_->RemoveFreeNotification(this);
    source_ = Value;
    if (Value) Value->FreeNotification(this);
}

void TACRBatchMove::SetMappings(const vcl::TStrings& Value) { mappings_->Assign(&Value); }

void TACRBatchMove::Notification(TComponent* AComponent, vcl::TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != vcl::opRemove) return;
    if (AComponent == static_cast<TComponent*>(source_)) source_ = nullptr;
    if (destination_ && AComponent == static_cast<TComponent*>(destination_)) destination_ = nullptr;
}

void TACRBatchMove::DoOnProgress(double Progress, bool& Abort) {
    static constexpr TACRTableOperation kOperations[] = {tbopBatchAppend, tbopBatchUpdate, tbopBatchAppendUpdate,
                                                         tbopBatchCopy, tbopBatchDelete};
    if (OnProgress) OnProgress(this, Progress, kOperations[Mode <= batDelete ? Mode : batAppend], Abort);
}

// ---- Execute ----

void TACRBatchMove::Execute() {
    movedCount_ = keyViolCount_ = problemCount_ = changedCount_ = 0;
    CheckParameters();

    const bool sourceWasActive = source_->Active();
    const bool destinationWasActive = destination_->Active();
    source_->DisableControls();
    destination_->DisableControls();
    vcl::TBookmark sourcePosition;
    TACRDatabase* database = nullptr;
    std::exception_ptr failure;
    try {
        if (!sourceWasActive) source_->Open();
        source_->CheckBrowseMode();
        source_->UpdateCursorPos();
        if (sourceWasActive) sourcePosition = source_->GetBookmark();

        database = destination_->OpenDatabase();
        if (!database) throw EACRException(11245, ErrorLCannotOpenDatabase, {destination_->GetDatabaseName()});
        database_ = database;
        if (UseTransactions) {
            database->StartTransaction();
            database->Rollback();
        }

        if (Mode == batCopy) RecreateDestination();
        if (!destination_->Active()) destination_->Open();
        destination_->CheckBrowseMode();
        destination_->UpdateCursorPos();
        if ((Mode == batUpdate || Mode == batAppendUpdate) && destination_->GetIndexFieldCount() < 1)
            vcl::DatabaseError(kNoActiveIndex, this);
        const std::vector<TACRBatchFieldPair> pairs = BuildFieldPairs();
        OpenSideTables();

        if (UseTransactions) database->StartTransaction();
        try {
            CopyRecords(pairs);
        } catch (...) {
            CancelDestination();
            if (UseTransactions && database->GetInTransaction()) {
                database->Rollback();
                RestoreCommittedCounters();
            }
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Whatever happened: both datasets back in browse state and where they belong.
    CancelDestination();
    CleanupStep(failure, [&] {
        if (destination_->Active()) destination_->First();
    });
    CleanupStep(failure, [&] {
        if (sourceWasActive && !sourcePosition.empty() && source_->Active() && source_->BookmarkValid(sourcePosition))
            source_->GotoBookmark(sourcePosition);
    });
    CleanupStep(failure, [&] {
        if (!destinationWasActive) destination_->Close();
    });
    CleanupStep(failure, [&] {
        if (!sourceWasActive) source_->Close();
    });
    CleanupStep(failure, [&] { CloseSideTables(); });
    CleanupStep(failure, [&] { destination_->EnableControls(); });
    CleanupStep(failure, [&] { source_->EnableControls(); });
    if (database) CleanupStep(failure, [&] { destination_->CloseDatabase(database); });
    database_ = nullptr;
    if (failure) std::rethrow_exception(failure);
}

void TACRBatchMove::CheckParameters() {
    if (!source_ || !destination_ ||
        static_cast<const TComponent*>(source_) == static_cast<const TComponent*>(destination_))
        vcl::DatabaseError(kInvalidParameters, this);
    if (UseTransactions && CommitCount < 1) vcl::DatabaseError(kInvalidCommitCount, this);

    // Two components on one table: a copy would replace the records it reads, an append would
    // read the records it writes without end.
    auto sameTable = [&](const std::string& TableName) {
        return !TableName.empty() && SameText(TableName, destination_->GetTableName()) &&
               SameText(source_->GetDatabaseName(), destination_->GetDatabaseName());
    };
    auto* sourceTable = dynamic_cast<TACRTable*>(source_);
    if (sourceTable && sameTable(sourceTable->GetTableName())) vcl::DatabaseError(kInvalidParameters, this);

    // A side table is created anew in the destination's database: it must not be the
    // destination, the source, or another side table.
    std::vector<std::string> names;
    for (const std::string* name : {&ChangedTableName, &KeyViolTableName, &ProblemTableName}) {
        if (name->empty()) continue;
        if (SameText(*name, destination_->GetTableName())) vcl::DatabaseError(kInvalidParameters, this);
        if (sourceTable && SameText(source_->GetDatabaseName(), destination_->GetDatabaseName()) &&
            SameText(*name, sourceTable->GetTableName()))
            vcl::DatabaseError(kInvalidParameters, this);
        for (const std::string& other : names)
            if (SameText(*name, other)) vcl::DatabaseError(kInvalidParameters, this);
        names.push_back(*name);
    }
}

void TACRBatchMove::RecreateDestination() {
    // Every source name is checked before the destination is touched.
    TACRAdvFieldDefs definitions;
    if (mappings_->Count() > 0) {
        for (int i = 0; i < mappings_->Count(); ++i) {
            std::string destinationName, sourceName;
            SplitMapping(mappings_->Get(i), destinationName, sourceName);
            source_->FieldByName(sourceName);
            const TACRAdvFieldDef* definition = source_->AdvFieldDefs().Find(sourceName);
            if (!definition) vcl::DatabaseErrorFmt("Field '%s' not found", {sourceName}, source_);
            definitions.Add(destinationName, definition->DataType, definition->Size, definition->Required);
        }
    } else {
        definitions.Assign(source_->AdvFieldDefs());
    }
    destination_->Close();
    destination_->AdvFieldDefs().Assign(definitions);
    TACRDataSet::IndexDefsAssign(source_->IndexDefs(), destination_->IndexDefs());
    destination_->FieldDefs().Clear();
    destination_->ForeignKeyDefs().Assign(&source_->ForeignKeyDefs());
    // Copy mode replaces the destination; creating a table never overwrites one.
    if (destination_->GetTableExists()) destination_->DeleteTable(true);
    destination_->CreateTable();
}

std::vector<TACRBatchFieldPair> TACRBatchMove::BuildFieldPairs() const {
    std::vector<TACRBatchFieldPair> pairs;
    if (mappings_->Count() > 0) {
        for (int i = 0; i < mappings_->Count(); ++i) {
            std::string destinationName, sourceName;
            SplitMapping(mappings_->Get(i), destinationName, sourceName);
            TField* source = source_->FieldByName(sourceName);
            pairs.push_back({source, destination_->FieldByName(destinationName)});
        }
    } else {
        for (int i = 0; i < destination_->FieldCount(); ++i) {
            TField* destination = destination_->Fields()[i];
            if (destination->FieldKind() != vcl::fkData) continue;
            if (TField* source = source_->FindField(destination->FieldName())) pairs.push_back({source, destination});
        }
    }
    // A move that pairs no field would write empty records or delete by nothing.
    if (pairs.empty()) vcl::DatabaseError(kInvalidParameters, this);
    return pairs;
}

// ---- Side tables ----

void TACRBatchMove::OpenSideTables() {
    auto open = [&](const std::string& Name, const TACRAdvFieldDefs& Definitions) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetSessionName(destination_->GetSessionName());
        table->SetDatabaseName(destination_->GetDatabaseName());
        if (destination_->GetInMemory()) table->SetInMemory(true);
        table->SetTableName(Name);
        table->Exclusive = true;
        table->AdvFieldDefs().Assign(Definitions);
        if (table->GetTableExists()) table->DeleteTable(true);
        table->CreateTable();
        table->Open();
        return table;
    };
    if (!ProblemTableName.empty()) problemTable_ = open(ProblemTableName, source_->AdvFieldDefs());
    if (!KeyViolTableName.empty()) keyViolTable_ = open(KeyViolTableName, source_->AdvFieldDefs());
    if (!ChangedTableName.empty()) changedTable_ = open(ChangedTableName, destination_->AdvFieldDefs());
}

void TACRBatchMove::CloseSideTables() {
    problemTable_.reset();
    keyViolTable_.reset();
    changedTable_.reset();
}

void TACRBatchMove::AppendToSideTable(TACRTable* Table, vcl::TDataSet& Record) {
    if (!Table) return;
    Table->Append();
    try {
        for (int i = 0; i < Table->FieldCount(); ++i) {
            TField* target = Table->Fields()[i];
            if (const TField* value = Record.FindField(target->FieldName())) CopyForLog(*value, *target);
        }
        Table->Post();
    } catch (...) {
        Table->Cancel();
        throw;
    }
}

// ---- The record loop ----

void TACRBatchMove::CopyRecords(const std::vector<TACRBatchFieldPair>& Pairs) {
    std::int64_t total = RecordCount;
    if (RecordCount <= 0) {
        total = source_->RecordCount();
        source_->First();
    }
    movedCount_ = keyViolCount_ = problemCount_ = changedCount_ = 0;
    RememberCommittedCounters();
    auto lastRecord = [&](std::int64_t Processed) {
        return source_->Eof() || (RecordCount > 0 && Processed >= RecordCount);
    };

    std::int64_t processed = 0;
    while (!lastRecord(processed)) {
        if (UseTransactions && !database_->GetInTransaction()) database_->StartTransaction();
        MoveRecord(Pairs);
        source_->Next();
        ++processed;
        if (UseTransactions && CommitCount > 0 && processed % CommitCount == 0) {
            database_->Commit(lastRecord(processed));
            RememberCommittedCounters();
        }
        // A source that counted fewer records than it yields reports 100 from then on.
        const double progress =
            total > 0 ? std::min(100.0, static_cast<double>(processed) * 100.0 / static_cast<double>(total)) : 100.0;
        bool abort = false;
        DoOnProgress(progress, abort);
        if (abort) {
            if (UseTransactions && database_->GetInTransaction()) {
                database_->Rollback();
                RestoreCommittedCounters();
            }
            return;
        }
    }
    if (UseTransactions && database_->GetInTransaction()) database_->Commit(true);
}

void TACRBatchMove::RememberCommittedCounters() {
    committed_ = {movedCount_, keyViolCount_, problemCount_, changedCount_};
}

void TACRBatchMove::RestoreCommittedCounters() {
    movedCount_ = committed_[0];
    keyViolCount_ = committed_[1];
    problemCount_ = committed_[2];
    changedCount_ = committed_[3];
}

void TACRBatchMove::MoveRecord(const std::vector<TACRBatchFieldPair>& Pairs) {
    switch (Mode) {
        case batAppend:
        case batCopy:
            destination_->Insert();
            PostFilledRecord(Pairs);
            return;
        case batUpdate:
        case batAppendUpdate: {
            destination_->SetKey();
            for (std::int32_t i = 0; i < destination_->GetIndexFieldCount(); ++i) {
                TField* key = destination_->GetIndexField(i);
                const auto pair = std::find_if(Pairs.begin(), Pairs.end(), [&](const TACRBatchFieldPair& Pair) {
                    return Pair.Destination == key;
                });
                if (pair == Pairs.end() || pair->Source->IsNull()) continue;
                if (IsLargeint(*pair->Source) || IsLargeint(*key))
                    key->SetAsLargeInt(pair->Source->AsLargeInt());
                else
                    key->SetValue(pair->Source->Value());
            }
            if (destination_->GotoKey()) {
                if (changedTable_) {
                    AppendToSideTable(changedTable_.get(), *destination_);
                    ++changedCount_;
                }
                destination_->Edit();
                PostFilledRecord(Pairs);
            } else if (Mode == batAppendUpdate) {
                destination_->Insert();
                PostFilledRecord(Pairs);
            }
            return;
        }
        case batDelete: {
            std::string names;
            std::vector<Variant> values;
            for (const TACRBatchFieldPair& pair : Pairs) {
                if (!names.empty()) names += ";";
                names += pair.Destination->FieldName();
                values.push_back(pair.Source->Value());
            }
            const Variant keys = values.size() == 1 ? values.front() : Variant::Array(values);
            try {
                if (!destination_->Locate(names, keys, vcl::TLocateOptions{})) return;
                if (changedTable_) {
                    AppendToSideTable(changedTable_.get(), *destination_);
                    ++changedCount_;
                }
                destination_->Delete();
                ++movedCount_;
            } catch (const vcl::Exception& e) {
                HandleKeyViolation(e.Message);
            }
            return;
        }
    }
}

void TACRBatchMove::PostFilledRecord(const std::vector<TACRBatchFieldPair>& Pairs) {
    if (!CopyValues(Pairs)) {
        if (AbortOnProblem) vcl::DatabaseError(kProblem, this);
        ++problemCount_;
        AppendToSideTable(problemTable_.get(), *source_);
        destination_->Cancel();
        return;
    }
    try {
        destination_->Post();
    } catch (const vcl::Exception& e) {
        HandleKeyViolation(e.Message);
        return;
    }
    ++movedCount_;
}

void TACRBatchMove::HandleKeyViolation(const std::string& Message) {
    if (AbortOnKeyViol) vcl::DatabaseError(kKeyViolation + Message, this);
    CancelDestination();
    ++keyViolCount_;
    AppendToSideTable(keyViolTable_.get(), *source_);
}

bool TACRBatchMove::CopyValues(const std::vector<TACRBatchFieldPair>& Pairs) {
    try {
        for (const TACRBatchFieldPair& pair : Pairs) {
            const TField& source = *pair.Source;
            TField& destination = *pair.Destination;
            if ((IsLargeint(source) || IsLargeint(destination)) && !source.IsNull()) {
                const std::int64_t value = source.AsLargeInt();
                destination.SetAsLargeInt(value);
                if (destination.IsNull() || destination.AsLargeInt() != value) return false;
                continue;
            }
            destination.Assign(&source);
            // A BLOB is taken as it comes; any other value must arrive whole (a text cut
            // short by a narrower field, a number out of the field's range or precision).
            if (!dynamic_cast<vcl::TBlobField*>(&destination) && destination.Value() != source.Value()) return false;
        }
    } catch (const vcl::Exception&) {
        return false;
    }
    return true;
}

void TACRBatchMove::CancelDestination() noexcept {
    if (!destination_) return;
    try {
        switch (destination_->State()) {
            case vcl::dsEdit:
            case vcl::dsInsert:
                destination_->Cancel();
                break;
            case vcl::dsSetKey:
                destination_->Post();
                break;
            default:
                break;
        }
    } catch (...) {
        // The dataset is closed or reopened by the caller's next step; nothing to keep here.
    }
}

// ---- The table component's batch move ----

std::int64_t TACRTable::BatchMove(TACRDataSet* Source, TACRBatchMode Mode) {
    TACRBatchMove move(nullptr);
    move.SetDestination(this);
    move.SetSource(Source);
    move.Mode = Mode;
    move.OnProgress = OnProgress;
    move.Execute();
    return move.GetMovedCount();
}
