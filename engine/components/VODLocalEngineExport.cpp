// The SQL script of a table: the statements that make it again (DROP TABLE, CREATE TABLE
// with its fields, primary key and foreign keys, the other indexes) and one INSERT per
// record, built from the cursor's definitions and records.
//
// The script is meant to be run again by this engine's SQL: every value is written so that
// it reads back equal (numbers in their shortest exact form with "." whatever the locale,
// dates to the millisecond, BLOBs as MIME64 text), and a wide text that has no
// Windows-1252 form raises instead of being written wrong. Lines end with CR LF.
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Collation.h"
#include "DateTime.h"
#include "VODBinaryText.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODExpressionObject.h"
#include "VODLocalEngine.h"

namespace {

// This is a plain character pointer, so the code below wraps a neighbouring literal in std::string
// before adding it; two character pointers cannot be joined with +.
const char* const kLineBreak = "\r\n";

// Native code and text of a wide value the script cannot hold.
constexpr std::int32_t kWideTextHasNoCp1252Form = 11395;
// The first %s takes the field name and the second the table name, in the order NarrowText passes
// them.
const char* const kWideTextHasNoCp1252FormText =
    "Error - the value of field '%s' of table '%s' has characters that the SQL script cannot hold";

// A range test on the enumerators: a type declared between these two ends counts as autoincrement,
// so the order of the enumeration matters here and in IsBlobType.
bool IsAutoincType(TACRAdvancedFieldType Type) { return Type >= aftAutoInc && Type <= aftAutoIncCardinal; }

// Export asks this in both sections: for the BLOB clauses of CREATE TABLE, for the columns an
// INSERT leaves out, and for the choice between BlobValue and Value.
bool IsBlobType(TACRAdvancedFieldType Type) { return Type >= aftBlob && Type <= aftWideMemo; }

// These types get their Size in parentheses after the SQL name; with a Size of 20 the suffix is
// "(20)".
bool HasSize(TACRAdvancedFieldType Type) {
    return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString ||
           Type == aftBytes || Type == aftVarBytes;
}

// The type an autoincrement field counts in, by the name its AUTOINC clause reads back.
TACRAdvancedFieldType AutoincOwnType(TACRAdvancedFieldType Type) {
    switch (Type) {
        case aftAutoIncShortint: return aftShortint;
        case aftAutoIncSmallint: return aftSmallint;
        case aftAutoIncLargeint: return aftLargeint;
        case aftAutoIncByte: return aftByte;
        case aftAutoIncWord: return aftWord;
        case aftAutoIncCardinal: return aftCardinal;
        // Passed through unchanged, so its own SQL name goes into the AUTOINC clause, while plain
        // aftAutoInc takes the default branch and is written with the name of aftInteger.
        case aftAutoIncInteger: return aftAutoIncInteger;
        default: return aftInteger;
    }
}

// Doubles each single quote inside the text, so O'Neil becomes 'O''Neil'. All other characters,
// line breaks included, go through as they are, and an empty text gives ''.
std::string Quoted(const std::string& Text) {
    std::string out = "'";
    for (char c : Text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// The shortest text that reads back as the same number, with "." as decimal point.
template <class Number>
std::string NumberText(Number Value) {
    char buffer[64];
    // Without a format or precision, to_chars picks the shorter of fixed and scientific notation
    // for a floating-point value: 0.1 gives 0.1 and 1e300 gives 1e+300. It writes no terminating
    // zero, so the string is built from the range that ends at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return std::string(buffer, result.ptr);
}

// Turns names and values into pieces of script text. It keeps a reference to the cursor and must
// not outlive it; it holds no script itself, the caller appends what each method returns.
class TScriptWriter {
public:
    TScriptWriter(TACRLocalCursor& Cursor, bool Brackets) : cursor_(Cursor), brackets_(Brackets) {}

    std::string Name(const std::string& Text) const { return brackets_ ? "[" + Text + "]" : Text; }

    // The MEMORY prefix stays outside the brackets, as in MEMORY [Orders]. Places that need the
    // bare table name call Name instead.
    std::string TableName() const {
        return (cursor_.IsMemoryTable() ? "MEMORY " : "") + Name(cursor_.TableName);
    }

    // A value as a literal of the script: NULL, a quoted text, a number, TODATE or TOBLOB.
    std::string Value(const TACRVariant& Value, const std::string& FieldName) const {
        // Null is settled before the switch, so the typed getters below are reached only with a
        // real value.
        if (Value.GetIsNull()) return "NULL";
        switch (Value.GetDataType()) {
            case bftDate:
            case bftTime:
            case bftDateTime: return DateText(Value.GetDataAsTDateTime());
            case bftChar:
            case bftVarchar:
            case bftClob: return Quoted(Value.GetDataAsString());
            case bftWideChar:
            // Narrowing comes before quoting, so Quoted works on the final Windows-1252 bytes.
            case bftWideVarchar: return Quoted(NarrowText(Value.GetDataAsWideString(), FieldName));
            case bftSignedInt8:
            case bftSignedInt16:
            case bftSignedInt32:
            case bftSignedInt64: return NumberText(Value.GetDataAsSignedInt64());
            case bftUnsignedInt8:
            case bftUnsignedInt16:
            case bftUnsignedInt32: return NumberText(Value.GetDataAsUnsignedInt32());
            // Single values keep their own case because the shortest text depends on the
            // precision: 0.1 held in single precision gives 0.1, but widened to double first it
            // would give 0.10000000149011612.
            case bftSingle: return NumberText(Value.GetDataAsSingle());
            case bftDouble:
            case bftCurrency: return NumberText(Value.GetDataAsDouble());
            case bftExtended: return NumberText(Value.GetDataAsExtended());
            case bftLogical: return Quoted(Value.GetDataAsString());
            // A type without a case of its own ends here and is written as quoted text.
            default: return Quoted(Value.GetDataAsString());
        }
    }

    // A BLOB value: its bytes without the terminator the cursor adds, as TOBLOB of their
    // MIME64 text; an empty BLOB is NULL.
    std::string BlobValue(const TACRVariant& Value) const {
        if (Value.GetIsNull()) return "NULL";
        // A wide text ends in a two-byte terminator, other BLOBs in one byte. A BLOB of 5 bytes
        // therefore arrives with a data size of 6, and 5 bytes are encoded.
        const std::int32_t terminator = Value.GetDataType() == bftWideClob ? 2 : 1;
        const std::int32_t size = Value.GetDataSize() - terminator;
        if (size <= 0) return "NULL";
        return "TOBLOB ('" + VODBinaryToMIME64(Value.GetDataBuffer(), size) + "',MIME64)";
    }

private:
    static std::string DateText(vcl::TDateTime Moment) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
        vcl::DecodeDate(Moment, year, month, day);
        vcl::DecodeTime(Moment, hour, minute, second, millisecond);
        // The parts are written without leading zeros, month first, and must stay in step with the
        // format string beside them. 5 March 2024, 07:08:09 and 10 milliseconds gives 3/5/2024
        // 7:8:9:10; the last part is a count of milliseconds, not a decimal fraction.
        return "TODATE('" + std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year) + " " +
               std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + ":" +
               std::to_string(millisecond) + "','M/D/YYYY H24:N:S:Z')";
    }

    std::string NarrowText(const std::u16string& Text, const std::string& FieldName) const {
        std::string out;
        out.reserve(Text.size());
        // The loop goes by UTF-16 unit. A character outside the basic plane arrives as two
        // surrogates, neither of which has a Windows-1252 form, so it raises.
        for (char16_t c : Text) {
            const int narrow = os::UnicodeToCp1252(c);
            // One character without a form ends the whole export. If it came from a record, the
            // exception passes through the catch block of ExportTableToSQL, which puts the cursor
            // back first.
            if (narrow < 0)
                throw EACRException(kWideTextHasNoCp1252Form, kWideTextHasNoCp1252FormText,
                                    {FieldName, cursor_.TableName});
            // The result is a byte value, not the Unicode number: the euro sign U+20AC becomes the
            // byte 0x80.
            out += static_cast<char>(narrow);
        }
        return out;
    }

    TACRLocalCursor& cursor_;
    bool brackets_;
};

// "NAME DESC NOCASE" for an index or key column.
std::string ColumnText(const TScriptWriter& Writer, const TACRIndexColumn& Column) {
    std::string text = Writer.Name(Column.FieldName);
    if (Column.Descending) text += " DESC";
    if (Column.CaseInsensitive) text += " NOCASE";
    return text;
}

// Returns null for an action it does not know; the caller tests the pointer and then leaves out
// the whole ON DELETE or ON UPDATE clause.
const char* ActionText(TACRConstraintForeignKeyAction Action) {
    switch (Action) {
        case cfkaCascade: return "CASCADE";
        case cfkaSetNull: return "SET NULL";
        case cfkaSetDefault: return "SET DEFAULT";
        case cfkaNoAction: return "NO ACTION";
        default: return nullptr;
    }
}

// Used to find the column constraints of a field, since constraints refer to their field by name
// and not by number.
bool SameName(const std::string& A, const std::string& B) { return os::CompareText(A, B, true) == 0; }

}  // namespace

// Appends up to three sections in the order a script needs them: the table, its indexes, its
// records. DropTable counts only with Structure, DropIndexes only with Indexes, and Blobs only
// with Data. Only the Data section moves the cursor. The whole script is built in memory, so its
// size grows with the records.
std::string TACRLocalCursor::ExportTableToSQL(bool Structure, bool DropTable, bool Indexes, bool DropIndexes,
                                              bool Data, bool Blobs, bool Brackets) {
    const TScriptWriter writer(*this, Brackets);
    const std::string table = writer.TableName();
    std::string script;

    if (Structure) {
        if (DropTable) script += "DROP TABLE " + table + " CASCADE;" + kLineBreak;
        script += "CREATE TABLE " + table + " (" + kLineBreak;
        for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
            const TACRFieldDef& field = *FieldDefs.GetDef(i);
            const std::string fieldName = field.Name;
            // The separator is written before each field except the first. The last field thus has
            // no trailing comma, and the primary and foreign keys below can each begin with their
            // own.
            if (i > 0) script += std::string(",") + kLineBreak;
            script += "\t" + writer.Name(fieldName) + " ";
            // The clause holds the counting type and all counter settings. A minimum of 0 and a
            // maximum of the largest int64 stand for no limit: start 1, step 1 and these two
            // limits give INITIALVALUE 1 INCREMENT 1 NOMINVALUE NOMAXVALUE, then CYCLED or
            // NOCYCLED.
            if (IsAutoincType(field.AdvancedFieldType)) {
                script += GetFieldTypeSQLName(aftAutoInc) + "(" + GetFieldTypeSQLName(AutoincOwnType(field.AdvancedFieldType)) +
                          " INITIALVALUE " + NumberText(field.AutoincInitialValue) + " INCREMENT " +
                          NumberText(field.AutoincIncrement) +
                          (field.AutoincMinValue == 0 ? std::string(" NOMINVALUE")
                                                      : " MINVALUE " + NumberText(field.AutoincMinValue)) +
                          (field.AutoincMaxValue == std::numeric_limits<std::int64_t>::max()
                               ? std::string(" NOMAXVALUE")
                               : " MAXVALUE " + NumberText(field.AutoincMaxValue)) +
                          (field.AutoincCycled ? " CYCLED" : " NOCYCLED") + ")";
            } else {
                script += GetFieldTypeSQLName(field.AdvancedFieldType);
                if (HasSize(field.AdvancedFieldType)) script += "(" + std::to_string(field.Size) + ")";
            }
            if (IsBlobType(field.AdvancedFieldType))
                script += " BLOBBLOCKSIZE " + std::to_string(field.BLOBBlockSize) + " BLOBCOMPRESSIONALGORITHM " +
                          GetCompressionAlgorithmSQLName(field.BLOBCompressionAlgorithm) + " BLOBCOMPRESSIONMODE " +
                          std::to_string(field.BLOBCompressionMode);
            if (!field.DefaultValue.GetIsNull()) script += " DEFAULT " + writer.Value(field.DefaultValue, fieldName);
            // Constraints form one list for the whole table, so it is scanned again for each
            // field. Foreign keys fall through both tests here and are written after the fields.
            for (std::int32_t c = 0; c < ConstraintDefs.GetCount(); ++c) {
                const TACRConstraintDef* constraint = ConstraintDefs.GetDef(c);
                if (constraint->ConstraintType == ctNotNull) {
                    // The cast relies on ConstraintType naming the actual class of the object; the
                    // same holds for the check and foreign key casts below.
                    const auto& notNull = static_cast<const TACRConstraintDefNotNull&>(*constraint);
                    if (SameName(notNull.Target.Name, fieldName)) script += " NOT NULL";
                } else if (constraint->ConstraintType == ctCheck) {
                    const auto& check = static_cast<const TACRConstraintDefCheck&>(*constraint);
                    if (!SameName(check.Target.Name, fieldName)) continue;
                    // Each bound stands alone: a check with a minimum of 1 and a null maximum
                    // gives MINVALUE 1 and no MAXVALUE.
                    if (!check.MinValue.GetIsNull()) script += " MINVALUE " + writer.Value(check.MinValue, fieldName);
                    if (!check.MaxValue.GetIsNull()) script += " MAXVALUE " + writer.Value(check.MaxValue, fieldName);
                }
            }
        }
        for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
            const TACRIndexDef& index = *IndexDefs.GetIndexDef(i);
            // The primary key is kept among the indexes but is written only here; the Indexes
            // section skips it. An export without Structure therefore contains no primary key.
            if (!index.Primary) continue;
            script += std::string(",") + kLineBreak + "PRIMARY KEY " + writer.Name(index.Name) + " (";
            for (std::int32_t c = 0; c < index.GetColumnCount(); ++c)
                script += (c > 0 ? ", " : "") + ColumnText(writer, index.GetIndexColumn(c));
            script += ")";
        }
        for (std::int32_t c = 0; c < ConstraintDefs.GetCount(); ++c) {
            const TACRConstraintDef* constraint = ConstraintDefs.GetDef(c);
            if (constraint->ConstraintType != ctFK) continue;
            const auto& key = static_cast<const TACRConstraintDefForeignKey&>(*constraint);
            script += std::string(",") + kLineBreak + "FOREIGN KEY " + writer.Name(key.Name) + " (";
            for (std::size_t k = 0; k < key.Columns.size(); ++k)
                script += (k > 0 ? ", " : "") + writer.Name(key.Columns[k].Name);
            script += ") REFERENCES " + writer.Name(key.RelatedTable.Name);
            // Any other match type adds no MATCH clause.
            if (key.MatchType == cfkmtFull) script += " MATCH FULL";
            if (key.MatchType == cfkmtPartial) script += " MATCH PARTIAL";
            if (const char* action = ActionText(key.OnDelete)) script += std::string(" ON DELETE ") + action;
            if (const char* action = ActionText(key.OnUpdate)) script += std::string(" ON UPDATE ") + action;
        }
        script += std::string(kLineBreak) + ");" + kLineBreak;
    }

    if (Indexes) {
        for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
            const TACRIndexDef& index = *IndexDefs.GetIndexDef(i);
            if (index.Primary) continue;
            // The DROP has to precede the CREATE of the same name. IF EXISTS lets it run on a
            // table just made by the structure section, which has no such index yet. The table is
            // named without the MEMORY prefix here.
            if (DropIndexes)
                script += "DROP INDEX IF EXISTS " + writer.Name(TableName) + "." + writer.Name(index.Name) + ";" +
                          kLineBreak;
            script += std::string("CREATE ") + (index.Unique ? "UNIQUE " : "") + "INDEX " + writer.Name(index.Name) +
                      " ON " + table + " (" + kLineBreak;
            for (std::int32_t c = 0; c < index.GetColumnCount(); ++c)
                script += (c > 0 ? std::string(",") + kLineBreak : std::string()) + "\t" +
                          ColumnText(writer, index.GetIndexColumn(c));
            script += std::string(kLineBreak) + ");" + kLineBreak;
        }
    }

    if (Data) {
        // This pass notes whether the table has a BLOB field and collects the names of the others.
        bool hasBlob = false;
        std::string fieldList;
        for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
            const TACRFieldDef& field = *FieldDefs.GetDef(i);
            if (IsBlobType(field.AdvancedFieldType)) {
                hasBlob = true;
                continue;
            }
            fieldList += (fieldList.empty() ? "" : ", ") + writer.Name(field.Name);
        }
        // Columns are listed only when BLOB fields are left out; otherwise VALUES covers all
        // fields in table order. With fields ID, Photo (a BLOB) and Name and Blobs off, the list
        // is (ID, Name), which must match the fields the loop below skips.
        const std::string head = "INSERT INTO " + table + " " +
                                 (!Blobs && hasBlob ? "(" + fieldList + ") " : std::string()) + "VALUES (" + kLineBreak;

        const TACRCursorPosition saved = CurrentPosition();
        // The record's bytes are saved besides the position, because the loop works through the
        // cursor the caller is using. Both must be put back on success and on failure alike.
        std::vector<std::uint8_t> record(CurrentRecordBuffer, CurrentRecordBuffer + RecordBufferSize);
        const auto restore = [&] {
            std::copy(record.begin(), record.end(), CurrentRecordBuffer);
            RestorePosition(saved);
        };
        try {
            // Drops all open BLOB streams, read streams too, before the cursor leaves its record.
            // The restore does not reopen them.
            ClearBLOBStreams(false);
            InternalFirst();
            TACRVariant value;
            // Any result other than grrOK ends the loop. The read right after InternalFirst
            // delivers the first record.
            while (GetRecordBuffer(grmNext) == grrOK) {
                script += head;
                // A flag is needed because i cannot tell: if field 0 is a BLOB that is skipped,
                // field 1 is the first value and must not get a comma in front.
                bool first = true;
                for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
                    const TACRFieldDef& field = *FieldDefs.GetDef(i);
                    const bool blob = IsBlobType(field.AdvancedFieldType);
                    if (blob && !Blobs) continue;
                    GetFieldValue(value, i, true, true);
                    // The field's type decides the form, so memo fields are written with TOBLOB as
                    // well and not as quoted text.
                    script += (first ? std::string() : std::string(",") + kLineBreak) + "\t" +
                              (blob ? writer.BlobValue(value) : writer.Value(value, field.Name));
                    first = false;
                }
                script += std::string(kLineBreak) + ");" + kLineBreak;
            }
        } catch (...) {
            restore();
            throw;
        }
        restore();
    }
    return script;
}
