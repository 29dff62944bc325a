// CREATE, DROP, ALTER and RENAME TABLE: the column and constraint parsers and the execution
// through the table object. The index and transaction statements and the factories live in
// VODSQLDDLIndex.cpp.
//
// Parsing convention: every parse routine starts on its first token (already current) and
// leaves the lexer on the first token it did not use, so the routines chain without
// look-ahead and the end check sees exactly what is left.
#include "VODSQLDDL.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODExpressionObject.h"
#include "VODSQLDDLTokens.h"

using namespace vodddl;

namespace {

// Turns table definition statements into calls on a table object obtained from a factory. Parse
// reads the text into the statement's own lists of columns, key fields, unique columns and foreign
// keys, and makes no table object; ExecSQL later makes a fresh one, hands it those lists and lets
// it do the work. The base class holds the column and constraint parsers, which the statements
// chain through the shared Token. Each statement's Parse ends with the inherited one, which
// refuses leftover tokens. Failures while the table is changed come out under one code per
// statement, with the inner message inside.
bool IsStringOrBytesType(TACRAdvancedFieldType type) {
    return (type >= aftChar && type <= aftWideString) || type == aftBytes || type == aftVarBytes;
}

// Relies on the auto-increment types standing together in the enumeration, from aftAutoInc to
// aftAutoIncCardinal; one added outside that span would not be recognised.
bool IsAutoincType(TACRAdvancedFieldType type) { return type >= aftAutoInc && type <= aftAutoIncCardinal; }

// The auto-increment type of the size an integer type names inside AUTOINC ( ... ); an
// auto-increment type names itself; aftUnknown for any other type.
TACRAdvancedFieldType AutoincTypeOf(TACRAdvancedFieldType type) {
    switch (type) {
        case aftShortint: return aftAutoIncShortint;
        case aftSmallint: return aftAutoIncSmallint;
        case aftInteger: return aftAutoInc;
        case aftLargeint: return aftAutoIncLargeint;
        case aftByte: return aftAutoIncByte;
        case aftWord: return aftAutoIncWord;
        case aftCardinal: return aftAutoIncCardinal;
        default: return IsAutoincType(type) ? type : aftUnknown;
    }
}

// The compression algorithm a BLOBCOMPRESSIONALGORITHM name selects; an unknown name means none.
TACRCompressionAlgorithm CompressionAlgorithmOf(const std::string& name) {
    const std::string upper = os::UpperCase(name);
    if (upper == "ZLIB") return acaZLIB;
    if (upper == "BZIP") return acaBZIP;
    if (upper == "PPM") return acaPPM;
    return acaNone;
}

}  // namespace

// ---- Shared parsing ----

void TACRDDLTableManipulation::Parse() { CheckNoTokenLeft(30246); }

void TACRDDLTableManipulation::ParseTableName() {
    // MEMORY passes this test as a word, so it is looked for afterwards: in "MEMORY t" it sets
    // IntoMemory and t becomes the name.
    if (!IsNameOrWord(Token)) RaiseFound(30230, ErrorLTableNameExpectedButFound, Token);
    if (IsWord(Token, rwMEMORY)) {
        IntoMemory = true;
        GetNextToken();
        if (!IsNameOrWord(Token)) RaiseFound(30231, ErrorLTableNameExpectedButFound, Token);
    }
    TableName = Token.Text;
    GetNextToken();
}

void TACRDDLTableManipulation::ParseElementList() {
    if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30226, "(", Token);
    // Each pass starts on "(" or "," and steps to the element behind it. The element parsers stop
    // on the first token they do not use, so the separator check works the same after a column and
    // after a constraint.
    do {
        GetNextToken();
        if (!IsNameOrWord(Token)) RaiseFound(30227, ErrorLFieldNameExpectedButFound, Token);
        if (IsWord(Token, rwPRIMARY))
            ParsePrimaryKeyConstraint();
        else if (IsWord(Token, rwFOREIGN))
            ParseForeignKeyConstraint();
        else
            ParseColumnDefinition();
        if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
            RaiseFound(30229, ErrorLOrSymbolExpectedButFound, Token);
    } while (Token.TokenType == tktComma);
    GetNextToken();
}

void TACRDDLTableManipulation::ParseColumnDefinition() {
    // The definition joins the list before it is parsed, so the parsers fill it in place and
    // FieldDefs keeps the order of the text. The type must be read before the options, because a
    // DEFAULT value is cast to the column's type.
    TSQLFieldDef& def = *FieldDefs.AddCreated();
    def.Name = Token.Text;
    GetNextToken();
    if (!IsConstraintName(Token, true)) RaiseFound(30228, ErrorGFieldTypeExpectedButFound, Token);
    ParseColumnType(def);
    ParseColumnOptions(def);
}

void TACRDDLTableManipulation::ParseColumnType(TSQLFieldDef& def) {
    def.DataType = GetFieldType(Token.Text);
    if (def.DataType == aftUnknown) RaiseFound(30232, ErrorGUnknownFieldTypeAtLine, Token);
    GetNextToken();
    // A size in parentheses is compulsory for these types. Other types take none: an opening
    // parenthesis after them is refused by ParseColumnOptions, except after an auto-increment
    // type, where it starts the options.
    if (IsStringOrBytesType(def.DataType)) {
        if (Token.TokenType != tktLeftParenthesis) RaiseFound(30233, ErrorLSymbolExpectedButFound, Token);
        GetNextToken();
        std::int32_t size = 0;
        const char* first = Token.Text.data();
        const char* last = first + Token.Text.size();
        const auto [end, error] = std::from_chars(first, last, size);
        // The whole token must be digits of a number that fits 32 bits: from_chars reports an
        // overflow such as 3000000000 as an error, and `end` short of `last` means trailing
        // characters.
        if (Token.TokenType != tktInt || error != std::errc() || end != last)
            RaiseFound(30235, ErrorGDecimalConstantExpected, Token);
        GetNextToken();
        if (Token.TokenType != tktRightParenthesis) RaiseFound(30236, ErrorLOrSymbolExpectedButFound, Token);
        def.Size = size;
        def.SizeGiven = true;
        GetNextToken();
    } else if (IsAutoincType(def.DataType) && Token.TokenType == tktLeftParenthesis) {
        ParseAutoincOptions(def);
    }
}

// Starts on the option's keyword and finishes on the number itself, not behind it. Callers have to
// step on: ParseColumnOptions does so after each call, ParseAutoincOptions at the top of its loop.
std::int64_t TACRDDLTableManipulation::ReadIntegerOption() {
    GetNextToken();
    bool negative = false;
    // A sign arrives as a token of its own, of the plain string kind, so it is read apart from the
    // digits.
    if (Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+")) {
        negative = Token.Text == "-";
        GetNextToken();
    }
    if (Token.TokenType != tktInt) RaiseFound(30292, ErrorGIntegerExpectedButFound, Token);
    // The magnitude is read unsigned so that the lowest value, written with its sign, fits.
    std::uint64_t magnitude = 0;
    const char* first = Token.Text.data();
    const char* last = first + Token.Text.size();
    const auto [end, error] = std::from_chars(first, last, magnitude);
    constexpr std::uint64_t lowest = std::uint64_t{1} << 63;
    // The limit depends on the sign: 9223372036854775808 is taken after "-" and refused without
    // it, where 9223372036854775807 is the highest value.
    if (error != std::errc() || end != last || magnitude > (negative ? lowest : lowest - 1))
        RaiseFound(30291, ErrorGIntegerExpectedButFound, Token);
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // The lowest value is returned directly, because 9223372036854775808 has no positive
    // counterpart in a signed 64-bit integer that could be negated.
    return magnitude == lowest ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

// Starts on the opening parenthesis and reads options until the closing one. Commas are skipped
// wherever they stand, so options may also be separated by blanks alone, and an option given twice
// keeps its last value.
void TACRDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def) {
    for (;;) {
        const TToken last = Token;
        if (!GetNextToken()) RaiseEnd(30290, last);
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType == tktComma) continue;
        if (IsWord(Token, rwINCREMENT)) {
            def.AutoincIncrement = ReadIntegerOption();
            def.AutoincIncrementGiven = true;
        } else if (IsWord(Token, rwINITIALVALUE)) {
            def.AutoincInitialValue = ReadIntegerOption();
            def.AutoincInitialValueGiven = true;
        } else if (IsWord(Token, rwMINVALUE)) {
            def.AutoincMinValue = ReadIntegerOption();
            def.AutoincMinValueGiven = true;
        } else if (IsWord(Token, rwNOMINVALUE)) {
            // Stored as a definite 0 and marked as given, whereas the column option of the same
            // name stores a null.
            def.AutoincMinValue = 0;
            def.AutoincMinValueGiven = true;
        } else if (IsWord(Token, rwMAXVALUE)) {
            def.AutoincMaxValue = ReadIntegerOption();
            def.AutoincMaxValueGiven = true;
        } else if (IsWord(Token, rwNOMAXVALUE)) {
            def.AutoincMaxValue = std::numeric_limits<std::int64_t>::max();
            def.AutoincMaxValueGiven = true;
        } else if (IsWord(Token, rwCYCLED) || IsWord(Token, rwNOCYCLED)) {
            def.AutoincCycled = IsWord(Token, rwCYCLED);
            def.AutoincCycledGiven = true;
        } else {
            // Any other token has to be the name of a type, which sets the counter's size. A name
            // that is no known type raises 30294, a known type that has no auto-increment form
            // 30295.
            const TACRAdvancedFieldType named =
                IsConstraintName(Token, true) ? GetFieldType(Token.Text) : aftUnknown;
            if (named == aftUnknown) RaiseFound(30294, ErrorLUnexpectedTokenFoundAt, Token);
            // Only plain AUTOINC takes its size from a type name.
            const TACRAdvancedFieldType autoinc = AutoincTypeOf(named);
            // The size can be chosen only while the type is still aftAutoInc. Once a word type has
            // made it aftAutoIncWord, a second type name is refused.
            if (def.DataType != aftAutoInc || autoinc == aftUnknown)
                RaiseFound(30295, ErrorGUnsupportedAutoincDataType, Token);
            def.DataType = autoinc;
        }
    }
    GetNextToken();
}

void TACRDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& def) {
    // The loop leaves the comma or closing parenthesis for ParseElementList. Options may come in
    // any order; those with a value set a Given flag beside it, so that a value written in the
    // text can be told from a default.
    while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
        if (!IsNameOrWord(Token)) RaiseFound(30229, ErrorLOrSymbolExpectedButFound, Token);
        if (IsWord(Token, rwNOT)) {
            GetNextToken();
            if (!IsWord(Token, rwNULL)) RaiseFound(2011, ErrorGNULLExpectedForNOTNULL, Token);
            def.Required = true;
            def.RequiredGiven = true;
            GetNextToken();
        } else if (IsWord(Token, rwNULL)) {
            def.Required = false;
            def.RequiredGiven = true;
            GetNextToken();
        } else if (IsWord(Token, rwBLOBBLOCKSIZE)) {
            const std::int64_t size = ReadIntegerOption();
            if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
                RaiseFound(30291, ErrorGIntegerExpectedButFound, Token);
            def.BlobBlockSize = static_cast<std::int32_t>(size);
            def.BlobBlockSizeGiven = true;
            GetNextToken();
        } else if (IsWord(Token, rwBLOBCOMPRESSIONMODE)) {
            const std::int64_t level = ReadIntegerOption();
            // The level is kept in one byte, so 256 would turn into 0 if it were not refused here.
            if (level < 0 || level > 255) RaiseFound(30291, ErrorGIntegerExpectedButFound, Token);
            def.BlobCompressionMode = static_cast<std::uint8_t>(level);
            def.BlobCompressionModeGiven = true;
            GetNextToken();
        } else if (IsWord(Token, rwBLOBCOMPRESSIONALGORITHM)) {
            GetNextToken();
            if (!IsNameOrWord(Token)) RaiseFound(30238, ErrorLUnexpectedTokenFoundAt, Token);
            def.BlobCompressionAlgorithm = CompressionAlgorithmOf(Token.Text);
            def.BlobCompressionAlgorithmGiven = true;
            GetNextToken();
        } else if (IsWord(Token, rwDEFAULT)) {
            ParseDefaultValue(def);
        } else if (IsWord(Token, rwMINVALUE) || IsWord(Token, rwMAXVALUE)) {
            // Field and flag are chosen before ReadIntegerOption runs, because that call moves
            // Token off the MINVALUE or MAXVALUE word that decides between them.
            TACRVariant& value = IsWord(Token, rwMINVALUE) ? def.MinValue : def.MaxValue;
            (IsWord(Token, rwMINVALUE) ? def.MinValueGiven : def.MaxValueGiven) = true;
            value.SetDataAsSignedInt64(ReadIntegerOption());
            GetNextToken();
        } else if (IsWord(Token, rwNOMINVALUE) || IsWord(Token, rwNOMAXVALUE)) {
            TACRVariant& value = IsWord(Token, rwNOMINVALUE) ? def.MinValue : def.MaxValue;
            (IsWord(Token, rwNOMINVALUE) ? def.MinValueGiven : def.MaxValueGiven) = true;
            // A null bound with its flag set means that the column was written as having no bound,
            // as distinct from not mentioning one.
            value.SetNull();
            GetNextToken();
        } else if (IsWord(Token, rwPRIMARY)) {
            GetNextToken();
            if (IsWord(Token, rwKEY)) GetNextToken();
            TACRIndexField field{def.Name, false, false};
            for (;; GetNextToken()) {
                if (IsWord(Token, rwASC) || IsWord(Token, rwDESC))
                    field.Descending = IsWord(Token, rwDESC);
                else if (IsWord(Token, rwCASE) || IsWord(Token, rwNOCASE))
                    field.CaseInsensitive = IsWord(Token, rwNOCASE);
                else
                    break;
            }
            def.PrimaryKey = true;
            // The field joins the list shared by the whole statement: a and b, each marked PRIMARY
            // KEY, end up as one key over both columns, not as two keys.
            PrimaryKeyFields.push_back(field);
        } else if (IsWord(Token, rwUNIQUE)) {
            def.Unique = true;
            UniqueColumns.push_back(def.Name);
            GetNextToken();
        } else {
            // A word that is no option of this engine is passed over.
            GetNextToken();
        }
    }
}

void TACRDDLTableManipulation::ParseDefaultValue(TSQLFieldDef& def) {
    // Unlike the options that take a number, a second DEFAULT is refused instead of replacing the
    // first.
    if (def.DefaultValueGiven) throw EACRException(30299, ErrorGDefaultValueForColumnDeclared, {def.Name});
    def.DefaultValueGiven = true;
    GetNextToken();
    if (IsWord(Token, rwNULL)) {
        def.DefaultValue.SetNull();
        GetNextToken();
        return;
    }
    const TToken first = Token;
    TACRSQLExpression expression;
    expression.Params = DataSet->GetParams();
    expression.DatabaseName = DataSet->GetDatabaseName();
    expression.SessionName = DataSet->GetSessionName();
    expression.InMemory = DataSet->GetInMemory();
    expression.ParseForValueExpression(Lexer);
    expression.Lexer = nullptr;
    // Brings Token back in step with the lexer, which the expression parser advanced;
    // ParseColumnOptions goes on from this token.
    GetCurrentToken();
    if (expression.IsEmpty()) RaiseFound(30237, ErrorGExpressionExpectedButFound, first);
    // The expression is evaluated once, while the statement is parsed, and only the value is kept
    // in the definition. The cast then brings it to the column's base type, so 5 as the default of
    // a text column becomes text.
    def.DefaultValue.Assign(*expression.GetValue(true), true);
    def.DefaultValue.Cast(AdvancedFieldTypeToBaseFieldType(def.DataType));
}

// Starts on PRIMARY; KEY may be left out, and a name may stand before the column list. From
// "PRIMARY KEY pk (a, b)" come the name pk and the fields a and b; without a name PrimaryKeyName
// stays empty and AddPrimaryKey makes one up.
void TACRDDLTableManipulation::ParsePrimaryKeyConstraint() {
    GetNextToken();
    if (IsWord(Token, rwKEY)) GetNextToken();
    if (Token.TokenType != tktLeftParenthesis && NameTokenTypes.Contains(Token.TokenType)) {
        PrimaryKeyName = Token.Text;
        GetNextToken();
    }
    if (Token.TokenType != tktLeftParenthesis) RaiseFound(30327, ErrorLSymbolExpectedButFound, Token);
    do {
        GetNextToken();
        if (!IsConstraintName(Token, true)) RaiseFound(30244, ErrorLFieldNameExpectedButFound, Token);
        TACRIndexField field{Token.Text, false, false};
        for (GetNextToken();; GetNextToken()) {
            if (IsWord(Token, rwASC) || IsWord(Token, rwDESC))
                field.Descending = IsWord(Token, rwDESC);
            else if (IsWord(Token, rwCASE) || IsWord(Token, rwNOCASE))
                field.CaseInsensitive = IsWord(Token, rwNOCASE);
            else
                break;
        }
        // Appended to the same list that column options fill, so a column marked PRIMARY KEY and a
        // table constraint add up to a single key.
        PrimaryKeyFields.push_back(field);
        if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
            RaiseFound(30245, ErrorLOrSymbolExpectedButFound, Token);
    } while (Token.TokenType == tktComma);
    GetNextToken();
}

void TACRDDLTableManipulation::ParseForeignKeyConstraint() {
    TSQLForeignKeyDef& key = ForeignKeyDefs.emplace_back();
    GetNextToken();
    if (!IsWord(Token, rwKEY)) RaiseExpected(11467, "KEY", Token);
    GetNextToken();
    if (IsConstraintName(Token, false)) {
        key.Name = Token.Text;
        GetNextToken();
    }
    if (Token.TokenType != tktLeftParenthesis) RaiseFound(11468, ErrorLSymbolExpectedButFound, Token);
    std::vector<std::string> columns;
    do {
        GetNextToken();
        if (!IsConstraintName(Token, false)) RaiseFound(11469, ErrorLFieldNameExpectedButFound, Token);
        columns.push_back(Token.Text);
        GetNextToken();
        if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
            RaiseFound(11470, ErrorLOrSymbolExpectedButFound, Token);
    } while (Token.TokenType == tktComma);
    key.Fields = JoinWithSemicolons(columns);
    GetNextToken();
    if (!IsWord(Token, rwREFERENCES)) RaiseExpected(11477, "REFERENCES", Token);
    GetNextToken();
    if (!IsConstraintName(Token, false)) RaiseFound(11478, ErrorLTableNameExpectedButFound, Token);
    key.ReferencedTableName = Token.Text;
    GetNextToken();
    // No column list is read after the referenced table. An opening parenthesis here ends the
    // routine and is refused by the caller's own check.
    if (IsWord(Token, rwMATCH)) {
        GetNextToken();
        if (IsWord(Token, rwFULL))
            key.MatchType = sfkmtFull;
        else if (IsWord(Token, rwPARTIAL))
            key.MatchType = sfkmtPartial;
        else
            RaiseExpected(11471, "FULL or PARTIAL", Token);
        GetNextToken();
    }
    bool updateGiven = false;
    bool deleteGiven = false;
    // UPDATE and DELETE may come in either order, each at most once. After ON UPDATE CASCADE a
    // second ON UPDATE raises 11473, which names DELETE as what was expected.
    while (IsWord(Token, rwON)) {
        GetNextToken();
        const bool isUpdate = IsWord(Token, rwUPDATE);
        if (!isUpdate && !IsWord(Token, rwDELETE)) RaiseExpected(11472, "UPDATE or DELETE", Token);
        bool& given = isUpdate ? updateGiven : deleteGiven;
        if (given) RaiseExpected(11473, isUpdate ? "DELETE" : "UPDATE", Token);
        given = true;
        TSQLForeignKeyAction action = sfkaDefault;
        GetNextToken();
        if (IsWord(Token, rwCASCADE)) {
            action = sfkaCascade;
        } else if (IsWord(Token, rwSET)) {
            GetNextToken();
            if (IsWord(Token, rwNULL))
                action = sfkaSetNull;
            else if (IsWord(Token, rwDEFAULT))
                action = sfkaSetDefault;
            else
                RaiseExpected(11474, "NULL or DEFAULT", Token);
        } else if (IsWord(Token, rwNO)) {
            GetNextToken();
            if (!IsWord(Token, rwACTION)) RaiseExpected(11475, "ACTION", Token);
            action = sfkaNoAction;
        } else {
            RaiseExpected(11476, "CASCADE or SET or NO", Token);
        }
        (isUpdate ? key.OnUpdate : key.OnDelete) = action;
        GetNextToken();
    }
}

// ---- Shared execution ----

std::unique_ptr<TACRSQLTableObject> TACRDDLTableManipulation::NewTableObject(bool inMemory) {
    // The object is only addressed here, not opened or created. Callers pass true when either the
    // statement said MEMORY or the query itself works in memory.
    std::unique_ptr<TACRSQLTableObject> table = RequireSQLTableObjectFactory().CreateTableObject();
    table->SetSessionName(DataSet->GetSessionName());
    table->SetDatabaseName(DataSet->GetDatabaseName());
    table->SetInMemory(inMemory);
    table->SetTableName(TableName);
    return table;
}

void TACRDDLTableManipulation::AddPrimaryKey(TACRSQLTableObject& table) {
    if (PrimaryKeyFields.empty()) return;
    std::vector<std::string> columns;
    std::string prefix = "C_PK";
    for (const TACRIndexField& field : PrimaryKeyFields) {
        columns.push_back(field.Name);
        prefix += "$" + field.Name;
    }
    std::string name = PrimaryKeyName;
    // Without a name one is generated from the columns, with the prefix C_PK$a$b for a key over a
    // and b, and generated again until the table has no index so called. A name from the text is
    // used as written, without that test.
    if (name.empty()) {
        do {
            name = GetTemporaryName(prefix);
        } while (table.IndexDefExists(name));
    }
    table.AddIndexDef(name, JoinWithSemicolons(columns), true, false);
}

void TACRDDLTableManipulation::AddUnique(TACRSQLTableObject& table) {
    // Every entry becomes an index over that single column: a and b both marked UNIQUE are unique
    // separately, not as a pair.
    for (const std::string& column : UniqueColumns) {
        std::string name;
        do {
            name = GetTemporaryName("C_Unique$" + column);
        } while (table.IndexDefExists(name));
        table.AddIndexDef(name, column, false, true);
    }
}

// ---- CREATE TABLE ----

void TACRDDLCreateTable::Parse() {
    // These two words are stepped over without a test, because the processor picked the statement
    // by them. Only a missing token after them is an error of its own.
    GetCurrentToken();  // CREATE
    GetNextToken();     // TABLE
    if (!GetNextToken()) throw EACRException(30249, ErrorLBlankSQLCommand);
    ParseTableName();
    ParseElementList();
    TACRDDLTableManipulation::Parse();
}

void TACRDDLCreateTable::ExecSQL(bool, bool, bool&) {
    RowsAffected = 0;
    std::unique_ptr<TACRSQLTableObject> table = NewTableObject(IntoMemory || DataSet->GetInMemory());
    // Tested outside the try block so that 30247 reaches the caller as it is and is not wrapped
    // into 30248.
    if (table->GetTableExists()) throw EACRException(30247, ErrorGCannotCreateTableTable, {TableName});
    try {
        table->ClearDefinitions();
        for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) table->AddFieldDef(*FieldDefs.GetDef(i));
        AddPrimaryKey(*table);
        AddUnique(*table);
        for (const TSQLForeignKeyDef& key : ForeignKeyDefs) table->AddForeignKeyDef(key);
        table->CreateTable();
    } catch (const std::exception& e) {
        throw EACRException(30248, ErrorGErrorCreatingTable, {MessageOf(e)});
    }
}

// ---- DROP TABLE ----

void TACRDDLDropTable::Parse() {
    GetCurrentToken();  // DROP
    GetNextToken();     // TABLE
    if (!GetNextToken()) throw EACRException(30251, ErrorLBlankSQLCommand);
    ParseTableName();
    if (IsWord(Token, rwCASCADE) || IsWord(Token, rwRESTRICT)) {
        Cascade = IsWord(Token, rwCASCADE);
        GetNextToken();
    }
    TACRDDLTableManipulation::Parse();
}

void TACRDDLDropTable::ExecSQL(bool, bool, bool&) {
    RowsAffected = 0;
    try {
        std::unique_ptr<TACRSQLTableObject> table = NewTableObject(IntoMemory || DataSet->GetInMemory());
        table->SetExclusive(true);
        // Dropping a table that does not exist succeeds without doing anything.
        if (table->GetTableExists()) table->DeleteTable(Cascade);
    } catch (const std::exception& e) {
        throw EACRException(30250, ErrorGErrorDroppingTable, {MessageOf(e)});
    }
}

// ---- ALTER TABLE ----

void TACRDDLAlterTable::ParseNewTableName(std::int32_t code) {
    if (!IsNameOrWord(Token)) RaiseFound(code, ErrorLTableNameExpectedButFound, Token);
    NewTableName = Token.Text;
    // Sets the kind of change together with the name, so RENAME TABLE, which uses this routine
    // too, needs no AlterType of its own. `code` differs by caller, 30255 or 30258.
    AlterType = atRenameTable;
    GetNextToken();
}

void TACRDDLAlterTable::Parse() {
    GetCurrentToken();  // ALTER
    GetNextToken();     // TABLE
    if (!GetNextToken()) throw EACRException(30261, ErrorLBlankSQLCommand);
    ParseTableName();
    // 30253 means that the token is no reserved word at all, 30252 at the end of the chain that it
    // is one which starts no change.
    if (Token.TokenType != tktReservedWord) RaiseFound(30253, ErrorGADDDROPOrALTERKeywordExpected, Token);
    if (IsWord(Token, rwADD)) {
        GetNextToken();
        if (IsWord(Token, rwCOLUMN)) GetNextToken();
        if (IsWord(Token, rwPRIMARY)) {
            AlterType = atAddConstraintPrimaryKey;
            ParsePrimaryKeyConstraint();
        } else if (IsWord(Token, rwFOREIGN)) {
            AlterType = atAddConstraintForeignKey;
            ParseForeignKeyConstraint();
        } else {
            AlterType = atAdd;
            ParseElementList();
        }
    } else if (IsWord(Token, rwALTER) || IsWord(Token, rwMODIFY)) {
        const bool alter = IsWord(Token, rwALTER);
        GetNextToken();
        // COLUMN may follow ALTER but not MODIFY, where it reaches ParseElementList and is refused
        // for want of a parenthesis.
        if (alter && IsWord(Token, rwCOLUMN)) GetNextToken();
        AlterType = atModify;
        ParseElementList();
    } else if (IsWord(Token, rwDROP)) {
        GetNextToken();
        if (IsWord(Token, rwCONSTRAINT)) {
            AlterType = atDropConstraint;
            GetNextToken();
            if (!NameTokenTypes.Contains(Token.TokenType)) RaiseFound(11495, ErrorLConstraintNameExpected, Token);
            ConstraintName = Token.Text;
            // With nothing after the name Cascade is left alone; anything that does follow must be
            // CASCADE or RESTRICT.
            if (GetNextToken()) {
                if (!IsWord(Token, rwCASCADE) && !IsWord(Token, rwRESTRICT))
                    RaiseExpected(11496, "CASCADE or RESTRICT", Token);
                Cascade = IsWord(Token, rwCASCADE);
                GetNextToken();
            }
        } else {
            AlterType = atDrop;
            if (IsWord(Token, rwCOLUMN)) GetNextToken();
            // Remembered so that a closing parenthesis is demanded only if one was opened: both
            // "DROP a, b" and "DROP (a, b)" are taken.
            const bool parenthesised = Token.TokenType == tktLeftParenthesis;
            if (parenthesised) GetNextToken();
            ParseColumnList(DropColumns);
            if (parenthesised) {
                if (Token.TokenType != tktRightParenthesis) RaiseFound(30254, ErrorLOrSymbolExpectedButFound, Token);
                GetNextToken();
            }
        }
    } else if (IsWord(Token, rwRENAME)) {
        GetNextToken();
        // TO directly after RENAME renames the table; otherwise a column name is expected first,
        // as in "RENAME COLUMN a TO b".
        if (IsWord(Token, rwTO)) {
            GetNextToken();
            ParseNewTableName(30255);
        } else {
            AlterType = atRenameColumn;
            if (IsWord(Token, rwCOLUMN)) GetNextToken();
            if (!IsNameOrWord(Token)) RaiseFound(30256, ErrorLFieldNameExpectedButFound, Token);
            OldColumnNames.push_back(Token.Text);
            GetNextToken();
            if (!IsWord(Token, rwTO)) RaiseExpected(30352, "TO", Token);
            GetNextToken();
            if (!IsNameOrWord(Token)) RaiseFound(30257, ErrorLFieldNameExpectedButFound, Token);
            NewColumnNames.push_back(Token.Text);
            GetNextToken();
        }
    } else {
        RaiseFound(30252, ErrorGADDDROPOrALTERKeywordExpected, Token);
    }
    TACRDDLTableManipulation::Parse();
}

void TACRDDLAlterTable::ExecSQL(bool, bool, bool&) {
    RowsAffected = 0;
    try {
        std::unique_ptr<TACRSQLTableObject> table = NewTableObject(IntoMemory || DataSet->GetInMemory());
        table->SetExclusive(true);
        // Opening reads the table's definitions, which the change below starts from.
        table->Open();
        table->Close();
        switch (AlterType) {
            case atAdd:
                for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
                    const TSQLFieldDef& def = *FieldDefs.GetDef(i);
                    if (table->FieldDefExists(def.Name))
                        throw EACRException(30351, ErrorGFieldByNameAlreadyExists, {def.Name});
                    table->AddFieldDef(def);
                }
                AddUnique(*table);
                // A new column marked PRIMARY KEY is not dropped silently: the key is added,
                // and the rebuild refuses it when the table already has one.
                AddPrimaryKey(*table);
                break;
            case atDrop:
                for (const std::string& column : DropColumns) table->DeleteFieldDef(column);
                break;
            case atModify:
                for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
                    const TSQLFieldDef& def = *FieldDefs.GetDef(i);
                    if (!table->ModifyFieldDef(def)) throw EACRException(30259, ErrorLFieldNotFound, {def.Name});
                }
                break;
            case atRenameColumn:
                for (std::size_t i = 0; i < OldColumnNames.size(); ++i)
                    table->RenameField(OldColumnNames[i], NewColumnNames[i]);
                break;
            case atRenameTable:
                table->RenameTable(NewTableName);
                break;
            case atDropConstraint:
                table->DeleteConstraint(ConstraintName, Cascade);
                break;
            case atAddConstraintPrimaryKey:
                AddPrimaryKey(*table);
                break;
            case atAddConstraintForeignKey:
                for (const TSQLForeignKeyDef& key : ForeignKeyDefs) table->AddForeignKey(key);
                break;
        }
        // These four kinds only change definitions in the table object up to here and take effect
        // through the rebuild. Renames, dropped constraints and foreign keys are carried out by
        // their own calls in the switch.
        if (AlterType == atAdd || AlterType == atDrop || AlterType == atModify ||
            AlterType == atAddConstraintPrimaryKey) {
            std::string log;
            // The rebuild answers false on failure and leaves the reason in `log`, so the answer
            // has to be turned into an exception here.
            if (!table->RestructureTable(log)) throw EACRException(30347, ErrorGRestructureTableError, {log});
        }
    } catch (const std::exception& e) {
        throw EACRException(30265, ErrorGErrorAlteringTeble, {MessageOf(e)});
    }
}

// ---- RENAME TABLE ----

void TACRDDLRenameTable::Parse() {
    GetCurrentToken();  // RENAME
    if (!GetNextToken()) throw EACRException(30354, ErrorLBlankSQLCommand);
    // TABLE is optional. Only when it is present must one more token follow, which the
    // short-circuit test ensures.
    if (IsWord(Token, rwTABLE) && !GetNextToken()) throw EACRException(30354, ErrorLBlankSQLCommand);
    ParseTableName();
    if (!IsWord(Token, rwTO)) RaiseExpected(30355, "TO", Token);
    GetNextToken();
    ParseNewTableName(30258);
    TACRDDLTableManipulation::Parse();
}
