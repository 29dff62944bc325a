// The batch move component: copies the records of a source dataset into a destination table
// in one of five modes (append; update by key; append or update by key; copy into a table
// created anew from the source's structure; delete the matching records), optionally in
// transactions of the destination's database committed every CommitCount source records,
// logging refused, damaged and overwritten records into side tables, and reporting progress
// once per source record.
//
// Invariants.
// - Values travel by field pairs: each destination field takes the value of its own source
//   field (named by a Mappings line, else the source field of the same name), never the
//   field that happens to stand at the same position. Destination fields without a partner
//   are left as the destination's new record (or the edited record) has them.
// - A move changes nothing before its parameters, its field pairs and its transaction have
//   been checked: a transaction that cannot start (one already active, an in-memory
//   database) fails the move before any table is created or replaced.
// - A move that fails rolls back the transaction it opened, never one the caller opened;
//   records of chunks committed before the failure stay. Whatever happens, the source and the
//   destination end in browse state, the datasets that were closed at the start are closed
//   again, the side tables are released (they stay in the database) and the controls of both
//   datasets are enabled again.
// - The counters hold the figures of the last move; every move starts them at 0.
// - Component-level failures raise the class library's database error prefixed by the
//   component's name; errors of the engine pass on as they are.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DB.h"
#include "VODMain.h"
#include "VODMainDatabase.h"

class TACRDataSet;
class TACRTable;

// One destination field and the source field whose value it takes.
struct TACRBatchFieldPair {
    vcl::TField* Source = nullptr;
    vcl::TField* Destination = nullptr;
};

class TACRBatchMove : public vcl::TComponent {
public:
    // Mode batAppend, CommitCount 1000, transactions on, both abort flags on, no source or
    // destination, empty Mappings.
    explicit TACRBatchMove(vcl::TComponent* AOwner);
    ~TACRBatchMove() override;

    // ---- Published properties ----

    // A record that the destination refuses on posting stops the move with an error.
    bool AbortOnKeyViol = true;
    // A record whose values do not survive the copy stops the move with an error.
    bool AbortOnProblem = true;
    // With transactions, a commit after every so many source records (at least 1).
    std::int64_t CommitCount = 1000;
    // Side tables in the destination's database; empty names make none.
    std::string ChangedTableName;
    std::string KeyViolTableName;
    std::string ProblemTableName;
    TACRBatchMode Mode = batAppend;
    // Called once per source record with the share processed so far (0 to 100).
    TACRTableProgress OnProgress;
    // Greater than 0: that many source records from the source's current one; 0: all of them
    // from the first.
    std::int64_t RecordCount = 0;
    // Runs the move in transactions of the destination's database.
    bool UseTransactions = true;

    TACRTable* GetDestination() const { return destination_; }
    // Both setters ask the dataset for a free notification, after which the component forgets it.
    void SetDestination(TACRTable* Value);
    TACRDataSet* GetSource() const { return source_; }
    void SetSource(TACRDataSet* Value);
    // Lines "destination field=source field", or one field name pairing the fields of that
    // name. The list is owned by the component; SetMappings copies the lines.
    vcl::TStrings& Mappings() { return *mappings_; }
    void SetMappings(const vcl::TStrings& Value);

    // ---- Counters of the last move ----

    // Records posted or deleted successfully.
    std::int64_t GetMovedCount() const { return movedCount_; }
    // Records the destination refused.
    std::int64_t GetKeyViolCount() const { return keyViolCount_; }
    // Records whose values did not survive the copy.
    std::int64_t GetProblemCount() const { return problemCount_; }
    // Destination records copied to the changed table before they were changed or deleted.
    std::int64_t GetChangedCount() const { return changedCount_; }

    // ---- Operation ----

    // Performs the move (see the unit comment). Parameter failures raise the database errors
    // "Invalid batch move parameters", "Invalid batch move commit count" and "Invalid batch
    // move - destination table should have active index for this mode"; a refused record or a
    // failed copy with its abort flag on raises "Batch move aborted due to ...". An abort from
    // the progress event ends the move without error, rolling back the uncommitted chunk.
    void Execute();

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    // The record loop over the source (counters, transactions, commits, progress).
    void CopyRecords(const std::vector<TACRBatchFieldPair>& Pairs);
    // Maps the mode to its table operation and calls OnProgress when assigned.
    void DoOnProgress(double Progress, bool& Abort);

private:
    // The checks before anything is opened: source and destination set, distinct and not on
    // one table; the commit count; side-table names distinct from each other, from the
    // destination's and from the source's table.
    void CheckParameters();
    // The counters as of the last commit, and back to them after a rollback.
    void RememberCommittedCounters();
    void RestoreCommittedCounters();
    // The field pairs of the open source and destination; a name neither dataset has raises
    // the class library's "Field '%s' not found".
    std::vector<TACRBatchFieldPair> BuildFieldPairs() const;
    // batCopy: the destination (closed) is created anew from the source's definitions.
    void RecreateDestination();
    // The side tables whose names are set, created in the destination's database and opened.
    void OpenSideTables();
    void CloseSideTables();
    // One source record by mode.
    void MoveRecord(const std::vector<TACRBatchFieldPair>& Pairs);
    // The destination, in insert or edit state, takes the source's values and is posted; a
    // refusal or a failed copy is counted, logged or raised by the abort flags.
    void PostFilledRecord(const std::vector<TACRBatchFieldPair>& Pairs);
    // Copies every pair; False when a value did not survive or the copy raised.
    bool CopyValues(const std::vector<TACRBatchFieldPair>& Pairs);
    // A refused post or delete: raised with AbortOnKeyViol, else counted and logged.
    void HandleKeyViolation(const std::string& Message);
    // Appends a copy of Record's current values to Table (fields matched by name).
    void AppendToSideTable(TACRTable* Table, vcl::TDataSet& Record);
    // Leaves the destination's insert, edit or set-key state without raising.
    void CancelDestination() noexcept;

    TACRDataSet* source_ = nullptr;
    TACRTable* destination_ = nullptr;
    std::unique_ptr<vcl::TStringList> mappings_;
    std::unique_ptr<TACRTable> changedTable_;
    std::unique_ptr<TACRTable> keyViolTable_;
    std::unique_ptr<TACRTable> problemTable_;
    // The destination's database while a move runs.
    TACRDatabase* database_ = nullptr;
    std::int64_t movedCount_ = 0;
    std::int64_t keyViolCount_ = 0;
    std::int64_t problemCount_ = 0;
    std::int64_t changedCount_ = 0;
    std::array<std::int64_t, 4> committed_{};
};
