#include "VODConst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

TEST(MessageTable, HoldsEveryMessageOnceUnderAWellFormedIdentifier) {
    const auto messages = VODMessages();
    EXPECT_EQ(446u, messages.size());
    // "Error", a kind letter (L, G, R, A or F), then one or more letters and digits.
    const auto wellFormed = [](std::string_view id) {
        if (id.size() < 7 || id.substr(0, 5) != "Error" || std::string_view("LGRAF").find(id[5]) == std::string_view::npos)
            return false;
        return std::all_of(id.begin() + 6, id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    // Five identifiers have always carried a misspelt prefix; callers know them so.
    const std::set<std::string_view> misspelt{"ErorrGDataSetOpen", "ErorrGEmptySQLStatement",
                                              "ErorrGNotApplicableCondition",
                                              "ErorrGObjectTypeKeywordExpected",
                                              "ErrrorLUnlockTableItemFailed"};
    std::set<std::string_view> identifiers, texts;
    std::size_t misspeltSeen = 0;
    for (const TVODMessage& m : messages) {
        EXPECT_TRUE(identifiers.insert(m.Identifier).second) << m.Identifier;
        EXPECT_TRUE(texts.insert(m.Text).second) << m.Text;
        EXPECT_FALSE(m.Text.empty()) << m.Identifier;
        if (misspelt.count(m.Identifier)) {
            ++misspeltSeen;
        } else {
            EXPECT_TRUE(wellFormed(m.Identifier)) << m.Identifier;
        }
    }
    EXPECT_EQ(misspelt.size(), misspeltSeen);
}

TEST(MessageTable, TextsStandExactlyAsTheEngineShowsThem) {
    struct Case {
        std::string_view actual, expected;
    } cases[] = {
        {ErrorGValueIsNull, "Value is Null"},
        {ErrorGUnsupportedVariantType, "Unsupported Variant Type %s"},
        {ErrorGNotNumericDataType, "Not numeric argument in numeric operator '%s'"},
        {ErrorGCannotInvertValue, "Cannot invert value with not numeric type '%s'"},
        {ErrorGCastError, "Cannot cast from '%s' to '%s'"},
        {ErrorGDivisionError, "Division error: %s"},
        {ErrorGCatnnotCompareIncompatibleDataTypes, "Cannot compare Incompatible DataTypes: '%s' and '%s'"},
        {ErrorGUnknownReturnCode, "Unknown return code: %d"},
        {ErrorGUnknownDataType, "Unknown DataType: '%s'"},
        {ErrorLUnknownCryptoAlgorithm, "Error - unknown crypto algorithm = %d"},
        {ErrorLUnknownCryptoMode, "Error - unknown crypto mode = %d"},
        {ErrorLEmptyStringPassed, "Empty string passed"},
        {ErrorLDecryptionFailed, "Decryption failed - wrong encryption parameters of invalid content"},
        {ErorrGDataSetOpen, "Cannot perform this operation on an open dataset"},
        {ErorrGEmptySQLStatement, "No SQL statement available"},
        {ErorrGNotApplicableCondition, "Search condition is not applicable"},
        {ErorrGObjectTypeKeywordExpected, "Object type keyword expected, but '%s' found at line %d, column %d"},
        {ErrrorLUnlockTableItemFailed, "Error unlocking table item for table"},
        // Memory manager.
        {ErrorGCannotAllocateZeroBytes, "Cannot alocate 0 bytes"},
        {ErrorGMemoryLimitExceeded, "Memory limit exceeded (Limit = %d bytes)"},
        {ErrorGGetMemError, "GetMem error: %s"},
        {ErrorGInvalidPointer, "Invalid pointer"},
        {ErrorGMemoryOverrunDetected, "Memory overrun detected"},
        {ErrorGFreeAndNilMemError, "FreeAndNillMem error: %s"},
        {ErrorGReallocMemError, "ReallocMem error: %s"},
        // Misspellings that users and logs match on.
        {ErrorLNilPointerOccured, "Nil pointer occured"},
        {ErrorGUnsuportedDataType, "Unsuported data type '%s'"},
        {ErrorGTheMethodNotOverridedIn, "The method '%s' not overrided in class '%s'"},
        {ErrorLInvalidCapacity, "Invalid capacity = $d"},
        {ErrorAIndexIntegrityViolatedInvlaid, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d"},
        {ErrorGErrorAlteringTeble, "Error altering teble: '%s'"},
        {ErrorRCanotLockRecordAlready,
         "Canot lock record - already locked, tableName = '%s', pageNo = %d, pageItemNo = %d, SessionID = %d, "
         "locked pageNo = %d, locked pageItemNo = %d"},
        // Streams and files.
        {ErrorLStreamBlockSize0IsNotAllowed, "Stream block size = 0 is not allowed"},
        {ErrorLCannotReadFromStreamPosition,
         "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"},
        {ErrorLCannotWriteToStreamPosition,
         "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"},
        {ErrorLCannotSetStreamPosition, "Cannot set stream position to %d. Position = %d, Size = %d"},
        {ErrorLCannotCreateFileFileName, "Cannot create file. FileName = %s"},
        {ErrorLCannotOpenFileFileName, "Cannot open file. FileName = %s, Mode = %d"},
        {ErrorLErrorSavingCryptoParams, "Error saving crypto params: %s"},
        // Texts with quotes, line breaks and several lines.
        {ErrorGQuotedPasswordExpected,
         "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"},
        {ErrorLErrorCannotConvertBLOB, "Error - cannot convert BLOB value \"%s\", format = %d"},
        {ErrorRErrorRemovingAllLocksFor, "Error removing all locks for session %d. Error log:\r\n%s"},
        {ErrorLCannotOpenTableOrSubQuery,
         "Cannot open table or sub-query. \r\nTableName = %s\r\nDatabaseName = %s\r\nSessionName = %s\r\n"
         "InMemory = %d\r\nQuery SQL: \r\n%s\r\nError: \r\n%s"},
        // A few from each group.
        {ErrorGSequenceOverflow, "Sequence '%s' overflow"},
        {ErrorLErrorOpeningDatabaseFile, "Error opening database file '%s', invalid encryption key"},
        {ErrorLInvalidFieldNumberFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d"},
        {ErrorRTableIsNotFound, "Table '%s' is not found"},
        {ErrorFErrorTooSmallExtentPageCount, "Error - Too small ExtentPageCount: < 4"},
        {ErrorAPageIsUsedByOtherSession, "Page is used by other session"},
        {ErrorGNULLExpectedForNOTNULL, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(ReservedWords, OrdinalsNameTheirWords) {
    EXPECT_EQ(288, rwNone);
    EXPECT_EQ(288u, ACRSQLReservedWords.size());
    struct Case {
        TReservedWord word;
        int ordinal;
        std::string_view text;
    } cases[] = {
        {rwABSOLUTE, 0, "ABSOLUTE"},     {rwAnsiChar, 26, "CHAR"},       {rwEND_EXEC, 74, "END-EXEC"},
        {rwNULL, 146, "NULL"},           {rwNAnsiChar, 141, "NCHAR"},    {rwVarChar, 225, "VARCHAR"},
        {rwPASSWORD, 236, "PASSWORD"},   {rwLAST_AUTOINC, 240, "LASTAUTOINC"},
        {rwMSECOND, 271, "MSECOND"},     {rwABS, 272, "ABS"},            {rwXOR, 287, "XOR"},
        {rwHEX, 98, "HEX"},              {rwTOP, 208, "TOP"},            {rwZONE, 235, "ZONE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ordinal, c.word) << c.text;
        EXPECT_EQ(c.text, ACRSQLReservedWords[static_cast<std::size_t>(c.word)]);
    }
    std::set<std::string_view> distinct(ACRSQLReservedWords.begin(), ACRSQLReservedWords.end());
    EXPECT_EQ(288u, distinct.size());
}

TEST(EngineConstants, ValuesAndStartUpState) {
    EXPECT_EQ((std::array<char, 4>{'\x00', 'C', 'S', '2'}), VODDiskSignature);
    EXPECT_EQ(0x73B58EAFu, VOD_NULL_HASH);
    EXPECT_EQ(0xDE3C6A08u, VOD_FIELD_HASH_BASE);
    EXPECT_EQ(0xF37ADE3Bu, VOD_RECORD_HASH_BASE);
    EXPECT_EQ(-2147483647 - 1, DATE_IS_NULL);
    EXPECT_EQ(200, VODDefaultPageMangerCacheCapactiy);
    EXPECT_EQ(4096, VODDefaultMemoryPageSize);
    EXPECT_EQ(1000, VODDefaultMemoryTableAllocBy);
    EXPECT_EQ(std::string("\r\n"), Crlf);
    EXPECT_FALSE(VOD_ENCRYPTED_DB_USED);
    EXPECT_FALSE(IsDesignMode);
    EXPECT_TRUE(VODDefaultTempDir.empty());
    EXPECT_EQ(osLinux, VOD_OS_Type);
    EXPECT_EQ(1, osLinux);
    EXPECT_EQ(12, osWinVista);
    EXPECT_FALSE(VOD_OS_WINNT_COMPATIBLE);
    EXPECT_EQ("PageTypeIDUnknown", VODPageTypeNames[0]);
    EXPECT_EQ("PageTypeIDTableList", VODPageTypeNames[7]);
    EXPECT_EQ("VODPageTypeIDTableMostUpdated", VODPageTypeNames[15]);
}
