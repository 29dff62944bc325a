// The scalar function nodes: text functions and concatenation, date and time functions,
// BLOB literals and LASTAUTOINC.
//
// Text functions work on ANSI or wide text as the value is; a non-text argument is first
// converted to text. Concatenation counts a null as empty text, LENGTH and POS of a null
// are 0, every other function of a null is null. Date parts, day and month names are
// those of the proleptic Gregorian calendar, with English names whatever the settings.
#include <array>
#include <cmath>

#include "Acrstrutils.h"
#include "Collation.h"
#include "DateTime.h"
#include "VODBinaryText.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODExpressionValues.h"
#include "VODMemory.h"

namespace {

// Evaluates the function nodes of an expression tree. GetDataValue of a node asks its children for
// their values, computes the result into the node's own Value and returns a reference to it, so
// the next evaluation of the same node overwrites what the caller sees. GetDataType and
// GetDataSize describe the result from the operator and the children without computing it. The
// BLOB and LASTAUTOINC nodes do their fallible work, decoding the literal or opening the table, in
// the constructor, so bad input fails while the tree is built. The templates serve ANSI and wide
// text alike.
template <class Text>
Text Trimmed(const Text& text, bool start, bool end) {
    // Codes up to 32 count as blank, so tabs and line breaks go too. For "  ab " the bounds become
    // 2 and 4 and substr(2, 2) gives "ab"; for text of blanks alone the first loop reaches the end
    // and the result is empty.
    std::size_t first = 0, last = text.size();
    if (start)
        while (first < last && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(
                                   text[first])) <= 32)
            ++first;
    if (end)
        while (last > first && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(
                                   text[last - 1])) <= 32)
            --last;
    return text.substr(first, last - first);
}

// The substring from the 1-based `start` (below 1 counts as 1) of at most `length`
// characters; empty for a length below 1 or a start past the end.
template <class Text>
Text Substring(const Text& text, std::int64_t start, std::int64_t length) {
    if (start < 1) start = 1;
    // These checks must precede the casts: a negative length would turn into a huge count, and
    // substr throws for a start beyond the end. A length that runs past the end is cut by substr:
    // "abcd" from 3 for 5 gives "cd".
    if (length < 1 || start > static_cast<std::int64_t>(text.size())) return Text();
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

// The value as text of its own kind: a non-text value becomes ANSI text.
void AsText(TACRVariant& value) {
    if (!value.GetIsNull() && !value.IsStringDataType()) value.Cast(bftVarchar);
}

// The character length of a value as LENGTH counts it: 0 for null.
std::int32_t TextLength(const TACRVariant& source) {
    if (source.GetIsNull()) return 0;
    // AsText converts in place, so the work is done on a local variant and the source keeps its
    // type.
    TACRVariant text;
    text.Assign(source, true);
    AsText(text);
    return std::max(text.StrLen(), 0);
}

// Sunday stands at index 0, which is why the day number from aaDayOfWeek is lowered by one before
// the lookup.
const std::array<const char*, 7> EnglishDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
const std::array<const char*, 12> EnglishMonthNames = {"January", "February", "March",     "April",
                                                       "May",     "June",     "July",      "August",
                                                       "September", "October", "November", "December"};

}  // namespace

// ---- Text functions ----

bool TACRExprNodeStringFunction::InitStringValue() {
    // Loads the first argument into Value as text. On false Value is left null, so a caller only
    // has to break to return a null result.
    Value.Assign(Children.at(0)->GetDataValue(), true);
    AsText(Value);
    return !Value.GetIsNull();
}

TACRVariant& TACRExprNodeStringFunction::GetDataValue() {
    switch (Operator) {
        case doCONCAT: {
            bool wide = false;
            // The call stands before "|| wide" so that short-circuiting cannot skip it: each child
            // has to be evaluated here, because the lines below read the children's Value
            // directly. One wide operand makes the whole result wide.
            for (auto& child : Children) wide = child->GetDataValue().IsWideStringDataType() || wide;
            Value.Assign(Children.at(0)->Value, true);
            // The first operand must be text of the chosen width before the others are added to
            // it.
            MakeText(Value, wide);
            for (std::size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->Value);
            break;
        }
        case doUPPER:
        case doLOWER:
            if (!InitStringValue()) break;
            if (Value.IsWideStringDataType())
                Value.SetDataAsWideString(Operator == doUPPER ? aaWideUpperCase(Value.GetDataAsWideString())
                                                              : aaWideLowerCase(Value.GetDataAsWideString()));
            else
                Value.SetDataAsString(Operator == doUPPER ? os::UpperCase(Value.GetDataAsString())
                                                          : os::LowerCase(Value.GetDataAsString()));
            break;
        case doTRIM:
        case doLTRIM:
        case doRTRIM: {
            if (!InitStringValue()) break;
            // TRIM sets both flags, LTRIM only the start and RTRIM only the end.
            const bool start = Operator != doRTRIM, end = Operator != doLTRIM;
            if (Value.IsWideStringDataType())
                Value.SetDataAsWideString(Trimmed(Value.GetDataAsWideString(), start, end));
            else
                Value.SetDataAsString(Trimmed(Value.GetDataAsString(), start, end));
            break;
        }
        case doLENGTH: {
            const std::int32_t length = TextLength(Children.at(0)->GetDataValue());
            Value.Clear(bftSignedInt32);
            Value.SetDataAsSignedInt32(length);
            break;
        }
        case doPOS: {
            TACRVariant s, t;
            s.Assign(Children.at(0)->GetDataValue(), true);
            t.Assign(Children.at(1)->GetDataValue(), true);
            // Stays 0 for a null argument or no match. The first child is the text sought, the
            // second the text searched.
            std::int32_t position = 0;
            if (!s.GetIsNull() && !t.GetIsNull()) {
                AsText(s);
                AsText(t);
                std::size_t found;
                // The width of the searched text decides how both are read. find counts from 0,
                // hence the added 1: 'b' in 'abc' is found at 1 and reported as 2, and an empty
                // sought text reports 1.
                if (t.IsWideStringDataType())
                    found = t.GetDataAsWideString().find(s.GetDataAsWideString());
                else
                    found = t.GetDataAsString().find(s.GetDataAsString());
                position = found == std::string::npos ? 0 : static_cast<std::int32_t>(found) + 1;
            }
            Value.Clear(bftSignedInt32);
            Value.SetDataAsSignedInt32(position);
            break;
        }
        case doSUBString: {
            const TACRVariant& startValue = Children.at(1)->GetDataValue();
            const bool nullArgument = startValue.GetIsNull();
            const std::int64_t start = nullArgument ? 0 : startValue.GetDataAsSignedInt32();
            std::int64_t length = 0;
            bool nullLength = false;
            if (Children.size() > 2) {
                const TACRVariant& lengthValue = Children[2]->GetDataValue();
                nullLength = lengthValue.GetIsNull();
                if (!nullLength) length = lengthValue.GetDataAsSignedInt32();
            } else {
                // With no length argument the whole text's length is used, which reaches the end
                // from any start: 'abcdef' from 3 takes at most 6 characters and yields 'cdef'.
                length = TextLength(Children[0]->GetDataValue());
            }
            if (!InitStringValue()) break;
            // Checked after the text is loaded, so a null start or length turns even a valid text
            // into null.
            if (nullArgument || nullLength) {
                Value.SetNull();
                break;
            }
            if (Value.IsWideStringDataType())
                Value.SetDataAsWideString(Substring(Value.GetDataAsWideString(), start, length));
            else
                Value.SetDataAsString(Substring(Value.GetDataAsString(), start, length));
            break;
        }
        default: RaiseUnknownOperator(30131, Operator);
    }
    return Value;
}

TACRAdvancedFieldType TACRExprNodeStringFunction::GetDataType() {
    switch (Operator) {
        case doLENGTH:
        case doPOS: return aftInteger;
        case doCONCAT: return TACRExprNode::GetDataType();
        default: return Children.at(0)->GetDataType();
    }
}

// Trimming and SUBSTRING only remove characters, so the size of a text argument is enough for
// their results. Concatenation needs a size worked out over its children.
std::int32_t TACRExprNodeStringFunction::GetDataSize() {
    switch (Operator) {
        case doCONCAT: return ConcatenationSize(*this, StorageType(GetDataType()));
        case doUPPER:
        case doLOWER:
        case doTRIM:
        case doLTRIM:
        case doRTRIM:
        case doSUBString: return Children.at(0)->GetDataSize();
        default: return 0;
    }
}

// ---- Date functions ----

TACRExprNodeDateFunction::TACRExprNodeDateFunction(TACRDataOperator op, bool caseInsensitive, bool partialCompare)
    : TACRExprNode(op, caseInsensitive, partialCompare) {}

TACRExprNodeDateFunction::TACRExprNodeDateFunction(TACRDataOperator op, TACRExprNode* child, bool caseInsensitive,
                                                   bool partialCompare)
    : TACRExprNode(op, child, caseInsensitive, partialCompare) {}

// The formatter is built once from the constant format and reused by each evaluation; TODATE and
// TOSTRING are the operators that read it.
TACRExprNodeDateFunction::TACRExprNodeDateFunction(TACRDataOperator op, TACRExprNode* child,
                                                   const std::string& format)
    : TACRExprNode(op, child, true, false), Formater(std::make_unique<TDateFormater>(format)) {}

TACRVariant& TACRExprNodeDateFunction::GetDataValue() {
    // This relies on the order of the operator enumeration: the date operators must lie between
    // doSYSDATE and doMSECOND, or they are rejected here.
    if (Operator < doSYSDATE || Operator > doMSECOND) RaiseUnknownOperator(30130, Operator);
    switch (Operator) {
        case doSYSDATE:
            Value.Clear(bftDateTime);
            Value.SetDataAsTDateTime(vcl::Now());
            return Value;
        case doCURRENT_DATE:
            Value.Clear(bftDate);
            Value.SetDataAsTDate(vcl::Date());
            return Value;
        case doCURRENT_TIME: {
            const vcl::TDateTime now = vcl::Now();
            Value.Clear(bftTime);
            // The whole part of a date-time is the day and the fraction the time: 45000.75 leaves
            // 0.75, which is 18:00.
            Value.SetDataAsTTime(now - std::floor(now));
            return Value;
        }
        case doTODATE: {
            // Cleared first, so a null text returns a null that already has the date-time type.
            Value.Clear(bftDateTime);
            const TACRVariant& text = Children.at(0)->GetDataValue();
            if (text.GetIsNull() || !Formater) return Value;
            const vcl::TDateTime x = Formater->ToDate(text.GetDataAsString());
            // Stored as a date-time and then narrowed: 0.5 becomes a time and 45000 a date, while
            // 45000.5 keeps both parts. Zero is kept out of the time case by the first test and
            // ends up as a date.
            Value.SetDataAsTDateTime(x);
            // A date without a time reads as a date, a time alone as a time.
            if (x != 0 && std::trunc(x) == 0) Value.Cast(bftTime);
            else if (x == std::trunc(x)) Value.Cast(bftDate);
            return Value;
        }
        case doTOString: {
            Value.Clear(bftVarchar);
            const TACRVariant& date = Children.at(0)->GetDataValue();
            if (!date.GetIsNull() && Formater) Value.SetDataAsString(Formater->TOString(date.GetDataAsTDateTime()));
            return Value;
        }
        default: break;
    }
    if (Children.empty()) throw EACRException(11606, ErrorLArgumentExpectedInSQLFunction, {GetOperatorName(Operator)});
    const TACRVariant& argument = Children[0]->GetDataValue();
    // GetDataType raises for an operator it does not list, so this call also guards the second
    // switch. The type is needed early, since a null argument must still give a null of the
    // result's type.
    const TACRBaseFieldType storage = StorageType(GetDataType());
    if (argument.GetIsNull() || argument.GetDataSize() <= 0) {
        Value.Clear(storage);
        return Value;
    }
    const vcl::TDateTime d = argument.GetDataAsTDateTime();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msecond = 0;
    vcl::DecodeDate(d, year, month, day);
    vcl::DecodeTime(d, hour, minute, second, msecond);
    int part = 0;
    switch (Operator) {
        case doYEAR: part = year; break;
        // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2 and December
        // 11 / 3 + 1 = 4.
        case doQUARTER: part = (month - 1) / 3 + 1; break;
        case doMONTH: part = month; break;
        case doDAY: part = day; break;
        case doWEEKDAY: part = aaDayOfWeek(d); break;
        case doDAYOFWEEK: part = aaDayOfTheWeek(d); break;
        case doHOUR: part = hour; break;
        case doMINUTE: part = minute; break;
        case doSECOND: part = second; break;
        case doMSECOND: part = msecond; break;
        case doDAYNAME:
            Value.Clear(storage);
            Value.SetDataAsString(EnglishDayNames.at(static_cast<std::size_t>(aaDayOfWeek(d) - 1)));
            return Value;
        // Only doMONTHNAME gets here: the other operators GetDataType accepts have returned above
        // or have a case of their own.
        default:
            Value.Clear(storage);
            Value.SetDataAsString(EnglishMonthNames.at(static_cast<std::size_t>(month - 1)));
            return Value;
    }
    Value.Clear(bftUnsignedInt16);
    Value.SetDataAsUnsignedInt16(static_cast<std::uint16_t>(part));
    return Value;
}

// The type is declared without evaluating, so it is the general one: TODATE and CURRENT_DATE
// report a date-time although their values may be stored as a plain date.
TACRAdvancedFieldType TACRExprNodeDateFunction::GetDataType() {
    switch (Operator) {
        case doSYSDATE:
        case doCURRENT_DATE:
        case doCURRENT_TIME:
        case doTODATE: return aftDateTime;
        case doTOString:
        case doDAYNAME:
        case doMONTHNAME: return aftString;
        case doYEAR:
        case doQUARTER:
        case doMONTH:
        case doDAY:
        case doWEEKDAY:
        case doDAYOFWEEK:
        case doHOUR:
        case doMINUTE:
        case doSECOND:
        case doMSECOND: return aftWord;
        default: RaiseUnknownOperator(30287, Operator);
    }
}

std::int32_t TACRExprNodeDateFunction::GetDataSize() {
    switch (Operator) {
        case doTOString: return Formater ? Formater->GetStringMaxSize() : 0;
        case doDAYNAME:
        // The longest names, Wednesday and September, have 9 letters.
        case doMONTHNAME: return 9;
        default: return 0;
    }
}

// ---- BLOB literals ----

TACRExprNodeBLOBFunction::TACRExprNodeBLOBFunction(TACRDataOperator op, const std::string& text,
                                                   TACRBLOBValueFormat format)
    : TACRExprNode(op, false, false) {
    // Decoded once here; evaluation just returns the stored Value. If the decoder gives no block,
    // Value stays as cleared.
    Value.Clear(bftBlob);
    void* block = nullptr;
    try {
        block = format == bvfMIME64 ? ACRMIME64ToBinary(text) : ACRHEXToBinary(text);
    } catch (const vcl::Exception&) {
        // Decoder errors are rethrown as an engine error that carries the literal and its format.
        throw EACRException(11344, ErrorLErrorCannotConvertBLOB, {text, static_cast<int>(format)});
    }
    if (!block) return;
    // Decoded data may contain zero bytes, so the length comes from the memory manager and is
    // passed to the string explicitly.
    const auto size = static_cast<std::size_t>(MemoryManager.GetMemoryBufferSize(block));
    const std::string bytes(static_cast<const char*>(block), size);
    MemoryManager.FreeAndNilMem(block);
    Value.SetDataValue(&bytes, bftBlob);
}

TACRVariant& TACRExprNodeBLOBFunction::GetDataValue() {
    if (Operator != doTOBLOB) RaiseUnknownOperator(11343, Operator);
    return Value;
}

// ---- LASTAUTOINC ----

TACRExprNodeSystem::TACRExprNodeSystem(TACRDataOperator op, const std::string& databaseName,
                                       const std::string& sessionName, bool inMemory, const std::string& fieldName,
                                       const std::string& tableName)
    : TACRExprNode(op, true, false),
      DatabaseName(databaseName),
      SessionName(sessionName),
      TableName(tableName),
      FieldName(fieldName),
      InMemory(inMemory) {
    // The table is opened and the field looked up at construction, so a missing service, table or
    // field is reported before any evaluation, and GetDataValue can use Table without a check.
    TACRExpressionServices* services = GetExpressionServices();
    if (!services) throw EACRException(11300, ErrorLNilPointerOccured);
    Table = services->OpenAutoincTable(DatabaseName, SessionName, TableName, InMemory);
    if (!Table) throw EACRException(11300, ErrorLNilPointerOccured);
    ResultType = Table->GetFieldType(FieldName);
    if (ResultType == aftUnknown) throw EACRException(30337, ErrorLFieldNotFound, {FieldName});
}

TACRVariant& TACRExprNodeSystem::GetDataValue() {
    if (Operator != doLASTAUTOINC) RaiseUnknownOperator(30338, Operator);
    // Value takes the field's own storage type, and the number is asked for again at each
    // evaluation, not remembered.
    Value.Clear(StorageType(ResultType));
    Value.SetDataAsSignedInt64(Table->LastAutoincValue(FieldName));
    return Value;
}
