// The database components' shared declarations: the enumerations the components show to
// programs (compression, foreign-key rules, table operations), the storage-option record of
// a database, the translation between the class library's and the engine's table
// definitions, the copy of all records from one dataset into another, and the engine's
// version text.
//
// The engine-level components (the dataset, the table) are built on the class library's
// TDataSet. The record copy reaches what it needs of them beyond TDataSet (progress
// reporting, the advanced field definitions and the last autoincrement value) through the
// two small interfaces below, which those components implement; any other dataset takes
// part in a copy through TDataSet alone.
//
// Invariants. Every conversion clears its target list before filling it, so a target never
// mixes old and new definitions. The record copy raises nothing of its own: every failure
// goes into the text it returns, and the source is put back on the record it stood on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DB.h"
#include "VODCompression.h"
#include "VODConstraints.h"
#include "VODMetadata.h"

class TACRAdvFieldDefs;
class TACRForeignKeyDef;
class TACRForeignKeyDefs;

// Compression of BLOB values and backups as the components show it; the same order as the
// engine's TACRCompressionAlgorithm.
enum TCompressionAlgorithm : std::uint8_t { caNone = 0, caZLIB = 1, caBZIP = 2, caPPM = 3 };

// How a foreign key matches and what it does when the referenced row changes; the same
// orders as the engine's constraint enumerations.
enum TACRForeignKeyMatchType : std::uint8_t { fkmtDefault = 0, fkmtFull = 1, fkmtPartial = 2 };
enum TACRForeignKeyAction : std::uint8_t {
    fkaDefault = 0,
    fkaCascade = 1,
    fkaSetNull = 2,
    fkaSetDefault = 3,
    fkaNoAction = 4,
};

// The long table operations that report progress.
enum TACRTableOperation : std::uint8_t {
    tbopImport,
    tbopExport,
    tbopCopy,
    tbopRestructure,
    tbopRepair,
    tbopBatchAppend,
    tbopBatchUpdate,
    tbopBatchAppendUpdate,
    tbopBatchCopy,
    tbopBatchDelete,
};

// The storage options of a database file, in their record order.
struct TACROptions {
    std::int32_t MaxSessionCount = 1;
    std::int32_t PageSize = 4096;
    std::int32_t ExtentPageCount = 8;
    std::int32_t RandomSearchRetryCount = 10;
};

// A table component that reports the progress of its long operations (implemented by the
// table component). DoOnProgress calls the program's handler, which may set Abort.
class TACRTableProgressReporter {
public:
    virtual ~TACRTableProgressReporter() = default;
    virtual void DoOnProgress(double Progress, TACRTableOperation Operation, bool& Abort) = 0;
};

// An engine dataset as the target of a record copy (implemented by the dataset component):
// its advanced field definitions, one per field position, and the last value handed out by
// an autoincrement field at a position, which the next new record continues from.
class TACRAutoincTarget {
public:
    virtual ~TACRAutoincTarget() = default;
    virtual const TACRAdvFieldDefs& GetAdvFieldDefs() const = 0;
    virtual void SetLastAutoincValue(std::int32_t FieldIndex, std::int64_t Value) = 0;
};

// ---- Field-name lists and small maps ----------------------------------------------------------

// When Strings is given: clears it and adds the names of Text, a list separated by ";" or
// "," (a comma counts as a semicolon), each trimmed of blanks, empty names left out.
void GetNamesList(vcl::TStrings* Strings, const std::string& Text);
// Text with every "," replaced by ";".
std::string VODReplaceCommaToSemiColonInFieldNameNames(const std::string& Text);
// The one-to-one maps by position; a value outside the other's range maps to "none".
TACRCompressionAlgorithm ConvertCompressionAlgorithmToVODCompressionAlgorithm(TCompressionAlgorithm Value);
TCompressionAlgorithm ConvertVODCompressionAlgorithmToCompressionAlgorithm(TACRCompressionAlgorithm Value);

// ---- Field definitions ------------------------------------------------------------------------

// Clears Target; per field: name (cut to 255 characters), the engine type mapped from the
// data type and the size, from which the engine derives the storage type and sizes. An
// unmapped field type raises the type map's EACRException.
void ConvertFieldDefsToVODFieldDefs(const vcl::TFieldDefs& Source, TACRFieldDefs& Target);
// Clears Target; per field: name, engine type, size, required flag.
void ConvertFieldDefsToAdvFieldDefs(const vcl::TFieldDefs& Source, TACRAdvFieldDefs& Target);
// Clears Target; per field: name, the class-library type mapped back, size, required flag.
void ConvertAdvFieldDefsToFieldDefs(const TACRAdvFieldDefs& Source, vcl::TFieldDefs& Target);
// Clears FieldDefs and ConstraintDefs and builds one engine field per advanced field. Unless
// Temporary, a required field adds a NOT NULL constraint, a field with a minimum or maximum
// a CHECK constraint (in field order), and every primary or unique index of IndexDefs its
// constraint (AddConstraintForIndex). A temporary table gets no constraints at all.
void ConvertAdvFieldDefsToVODFieldDefs(const TACRAdvFieldDefs& Source, TACRFieldDefs& FieldDefs,
                                       const TACRIndexDefs& IndexDefs, TACRConstraintDefs& ConstraintDefs,
                                       bool Temporary);
// Clears Target; one advanced field per visible engine field, then NOT NULL constraints make
// the visible field that shows their table field required and CHECK constraints give it
// their range. A constraint whose column is no table field raises 30032 (NOT NULL) or 30031
// (CHECK) "Field #%d not found"; a constraint kind beyond ctFKAction raises 30039.
void ConvertVODFieldDefsToAdvFieldDefs(const TACRFieldDefs& VisibleFieldDefs, const TACRFieldDefs& TableFieldDefs,
                                       const TACRConstraintDefs& ConstraintDefs, TACRAdvFieldDefs& Target);
// Clears Target; one definition per engine field (name, mapped type, size, not required);
// then every NOT NULL constraint makes the field of its column required.
void ConvertVODFieldDefsToFieldDefs(const TACRFieldDefs& Source, const TACRConstraintDefs& ConstraintDefs,
                                    vcl::TFieldDefs& Target);
// A primary index gets a primary-key constraint, else a unique index a unique constraint,
// named as the index, referring to it by name and object id and listing its columns; any
// other index gets none. Answers the new constraint (owned by ConstraintDefs) or null.
TACRConstraintDef* AddConstraintForIndex(const TACRIndexDef& IndexDef, TACRConstraintDefs& ConstraintDefs);
// Whether FieldDefs holds a field of that name, letter case ignored.
bool FindFieldInFieldDefs(const vcl::TFieldDefs& FieldDefs, const std::string& Name);

// ---- Index definitions ------------------------------------------------------------------------

// Fills Target as a B-tree index named IndexName (cut to 255 characters) over the fields of
// Fields. ixDescending (ixCaseInsensitive) with an empty DescFields (CaseInsFields) makes
// every column descending (case-insensitive); otherwise membership of those lists decides,
// names compared exactly. An empty name raises 20048, an empty field list 20049, a field
// found neither in FieldDefs nor (case ignored) in AdvFieldDefs 20050.
void FillVODIndexDef(TACRIndexDef& Target, const std::string& IndexName, const std::string& Fields,
                     vcl::TIndexOptions Options, const std::string& CaseInsFields, const std::string& DescFields,
                     const vcl::TFieldDefs& FieldDefs, const TACRAdvFieldDefs& AdvFieldDefs);
void ConvertIndexDefToVODIndexDef(const vcl::TIndexDef& Source, TACRIndexDef& Target,
                                  const vcl::TFieldDefs& FieldDefs, const TACRAdvFieldDefs& AdvFieldDefs);
// Clears Target, then one engine index per class-library index.
void ConvertIndexDefsToVODIndexDefs(const vcl::TIndexDefs& Source, TACRIndexDefs& Target,
                                    const vcl::TFieldDefs& FieldDefs, const TACRAdvFieldDefs& AdvFieldDefs);
// Clears Target; per engine index: its columns, its descending and its case-insensitive
// columns joined by ";", and ixUnique / ixPrimary from its flags.
void ConvertVODIndexDefsToIndexDefs(const TACRIndexDefs& Source, vcl::TIndexDefs& Target);

// ---- Foreign keys -----------------------------------------------------------------------------

// Fills Target from Source: names cut to 255 characters, object ids -1, match type and
// actions by position, one column per name of Source.Fields. No column raises 11418.
void VODConvertForeignKeyDefToConstraintDef(const TACRForeignKeyDef& Source, TACRConstraintDefForeignKey& Target);
// Appends one foreign-key constraint per definition.
void VODConvertForeignKeyDefsToConstraintDefs(const TACRForeignKeyDefs& Source, TACRConstraintDefs& Target);
// Clears Target; one definition per foreign-key constraint, its columns joined by ";".
void ConvertConstraintDefsToForeignKeyDefs(const TACRConstraintDefs& Source, TACRForeignKeyDefs& Target);
// Every definition referring to OldTableName (letter case ignored) now refers to NewTableName.
void VODFixForeignKeysSelfReferences(const std::string& OldTableName, const std::string& NewTableName,
                                     TACRForeignKeyDefs& ForeignKeyDefs);

// ---- Dataset copy and version -----------------------------------------------------------------

// Appends a record to Destination for every record of Source, copying the fields whose
// names both have, and answers the log of what went wrong (empty when nothing did). Progress
// goes to the source (ProgressOnSource) or the destination when it reports progress; an
// abort ends the copy with "Operation aborted" in the log. A failed field stays null and a
// failed post drops the record, each logged; the copy goes on. Importing, restructuring and
// repairing into an engine dataset carries the highest (lowest for a negative increment)
// copied autoincrement value over as the destination's last value. Source ends on the record
// it stood on. AfterPost, when given, runs after each record Destination took (a caller that
// writes in batches ends one there); what it raises ends the copy and reaches the caller.
std::string CopyDatasets(vcl::TDataSet& Source, vcl::TDataSet& Destination, bool ProgressOnSource,
                         TACRTableOperation Operation, const std::function<void()>& AfterPost = nullptr);

// "4.90 ": the engine's version with two decimals and a "." whatever the locale, and a blank.
std::string VODGetCurrentVersion();

// ---- Batch move ---------------------------------------------------------------------------------

// The five ways a batch move writes the source's records into its destination, in the order
// of their table operations (tbopBatchAppend ...).
enum TACRBatchMode : std::uint8_t { batAppend, batUpdate, batAppendUpdate, batCopy, batDelete };
