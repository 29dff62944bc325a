// The engine's shared constants: the message texts every engine layer raises its
// EACRException with, the engine-wide flags, page-type names and the SQL reserved words.
//
// Message texts are kept exactly as the engine has always shown them, misspellings
// included, because users and logs match on them. Each text has an identifier
// `Error` + group letter + name (L local engine, G values/memory/SQL, R disk engine files and
// locks, A components and internals, F free-space manager); five identifiers keep the
// misspelt prefix they have always had (ErorrG..., ErrrorL...). A raise site names the
// identifier, and the whole table can be walked through VODMessages().
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The message table: X(Identifier, "text"), texts exactly as the engine shows them.
#define VOD_MESSAGE_TABLE(X) \
    X(ErrorLInvalidFieldNumberFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(ErrorLNilPointerOccured, "Nil pointer occured") \
    X(ErrorLErrorOpeningDatabaseFile, "Error opening database file '%s', invalid encryption key") \
    X(ErrorGValueIsNull, "Value is Null") \
    X(ErrorGUnsupportedVariantType, "Unsupported Variant Type %s") \
    X(ErrorGNotNumericDataType, "Not numeric argument in numeric operator '%s'") \
    X(ErrorGCannotInvertValue, "Cannot invert value with not numeric type '%s'") \
    X(ErrorGCastError, "Cannot cast from '%s' to '%s'") \
    X(ErrorGDivisionError, "Division error: %s") \
    X(ErrorGCatnnotCompareIncompatibleDataTypes, "Cannot compare Incompatible DataTypes: '%s' and '%s'") \
    X(ErrorGUnknownReturnCode, "Unknown return code: %d") \
    X(ErrorGUnknownDataType, "Unknown DataType: '%s'") \
    X(ErrorGUnsuportedDataType, "Unsuported data type '%s'") \
    X(ErrorGTheMethodNotOverridedIn, "The method '%s' not overrided in class '%s'") \
    X(ErrorLDuplicateFieldName, "Duplicate field name %s") \
    X(ErrorLErrorDifferentListsLength, "Error - different lists length. L1 = %d, L2 = %d") \
    X(ErrorGSequenceOverflow, "Sequence '%s' overflow") \
    X(ErrorLFieldNotFound, "Field '%s' not found") \
    X(ErrorGCannotRenameFieldField, "Cannot rename field '%s'. Field '%s' already exists") \
    X(ErrorLErrorCreatingTableNoFields, "Error creating table - no fields were specified") \
    X(ErrorLSettingBlobFieldValueIs, "Setting blob field value is not allowed in this method, FieldNo = %d, TableName = %s") \
    X(ErrorLErrorCopyingCursors, "Error copying cursors: ") \
    X(ErrorLErrorCopyingCursorsSource, "Error copying cursors - source cursor is not opened. TableName = %s, InMemory = %s, Temporary = %s.") \
    X(ErrorLErrorCopyingCursorsDestination, "Error copying cursors - destination cursor is not opened. TableName = %s, InMemory = %s, Temporary = %s.") \
    X(ErrorLErrorOperationIsNotSupported, "Error - operation is not supported") \
    X(ErrorLInvalidItemNumberItemNo, "Invalid item number - ItemNo = %d, ItemCount = %d") \
    X(ErrorLInvalidCapacity, "Invalid capacity = $d") \
    X(ErrorLInvalidIndexCount, "Invalid index %d, count = %d") \
    X(ErrorGNotImplementedYet, "Not implemented yet") \
    X(ErrorLUnknownConstraintType, "Unknown Constraint Type: '%d'") \
    X(ErrorGCannotAllocateZeroBytes, "Cannot alocate 0 bytes") \
    X(ErrorGMemoryLimitExceeded, "Memory limit exceeded (Limit = %d bytes)") \
    X(ErrorGGetMemError, "GetMem error: %s") \
    X(ErrorGInvalidPointer, "Invalid pointer") \
    X(ErrorGMemoryOverrunDetected, "Memory overrun detected") \
    X(ErrorGFreeAndNilMemError, "FreeAndNillMem error: %s") \
    X(ErrorGReallocMemError, "ReallocMem error: %s") \
    X(ErrorLSortingErrorInTACRRecordIDArray, "Sorting error in TACRRecordIDArray: Hi = %d, Lo = %d, iHi = %d, iLo = %d, ItemCount = %d") \
    X(ErrorGCannotCopyDataIntoNewMemory, "Cannot copy data into new memory") \
    X(ErrorGAMPMWordExpectedButFound, "AM/PM word expected, but '%s' found") \
    X(ErrorLInvalidScanConditionIndexID, "Invalid scan condition - indexID = %d, count = %d") \
    X(ErrorLPointerIsNil, "Pointer is nil") \
    X(ErrorLInvalidDataSize, "Invalid data size = %d") \
    X(ErrorLInvalidCountMaxCount, "Invalid count = %d, max count = %d") \
    X(ErrorLErrorSettingKeyInvalid, "Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d") \
    X(ErrorLInvalidBitNoNumberOfBits, "Invalid bit no = %d, number of bits = %d") \
    X(ErrorLErrorSavingCryptoParams, "Error saving crypto params: %s") \
    X(ErrorLErrorLoadingCryptoParams, "Error loading crypto params: %s") \
    X(ErrorLCannotCreateFileFileName, "Cannot create file. FileName = %s") \
    X(ErrorLCannotOpenFileFileName, "Cannot open file. FileName = %s, Mode = %d") \
    X(ErrorLCannotWriteToStreamPosition, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d") \
    X(ErrorLCannotReadFromStreamPosition, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d") \
    X(ErrorLCannotSetStreamPosition, "Cannot set stream position to %d. Position = %d, Size = %d") \
    X(ErrorLStreamBlockSize0IsNotAllowed, "Stream block size = 0 is not allowed") \
    X(ErrorLStreamSizeTooSmallShould, "Stream size = %d too small. Should be at least = %d") \
    X(ErrorLCompressBufferFailedCompAlg, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d") \
    X(ErrorLDecompressBufferFailed, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d") \
    X(ErrorLDecompressBufferFailedUncompSize, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d") \
    X(ErrorLDecompressBufferFailedCheckSum, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d") \
    X(ErrorLCannotReadFromStreamReadSize, "Cannot read from stream. ReadSize = %d") \
    X(ErrorLInvalidStreamSizeShould, "Invalid stream size = %d. Should be = %d") \
    X(ErrorLErrorWritingToStream, "Error writing to stream") \
    X(ErrorLInvalidExtensionSizeNewSize, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d") \
    X(ErrorLUnknownCryptoAlgorithm, "Error - unknown crypto algorithm = %d") \
    X(ErrorLUnknownCryptoMode, "Error - unknown crypto mode = %d") \
    X(ErrorLEmptyStringPassed, "Empty string passed") \
    X(ErrorLDecryptionFailed, "Decryption failed - wrong encryption parameters of invalid content") \
    X(ErrorLTableNotFoundTableName, "Table not found, table name = %s") \
    X(ErrorLErrorTableIsNotOpenedIn, "Error - table '%s' is not opened in exclusive mode") \
    X(ErrorAInvalidPageBufferBuffer, "Invalid page buffer. Buffer is Nil") \
    X(ErrorAInvalidPageModification, "Invalid page modification") \
    X(ErrorAInvalidPageNumber, "Invalid page number") \
    X(ErrorAPageIsUsedByOtherSession, "Page is used by other session") \
    X(ErrorAUsedPageWasReleasedToo, "Used page was released too early") \
    X(ErrorLErrorInvalidUseCountPageNo, "Error - invalid use count = %d, pageNo = %d") \
    X(ErrorLPageIsNotDirtyPageNo, "Page is not dirty, pageNo = %d") \
    X(ErrorLCannotRemoveUsedPagePageNo, "Cannot remove used page, pageNo = %d, UseCount = %d") \
    X(ErrorACannotFreeNotCommitedPages, "Cannot free not commited pages, page manager classname = %s") \
    X(ErrorAIndexPagesAreNotReleased, "Index pages are not released") \
    X(ErrorLNotReleasedPageIsAllocated, "Not released page is allocated") \
    X(ErrorACannotFindIndexField, "Cannot find index field '%s'") \
    X(ErrorAInternalIndexError, "Internal index error") \
    X(ErrorLErrorInIndexSystemAdding, "Error in index system: adding item to key path with invalid ItemNo = %d. PageNo = %d, EntryNo = %d, EntryCount = %d") \
    X(ErrorAInvalidIndexKeyPath, "Invalid index key path") \
    X(ErrorAIndexErrorCannotDelete, "Index error: cannot delete entry. Entry not found") \
    X(ErrorAInvalidGetRecordModeFor, "Invalid get record mode for index: grmCurrent") \
    X(ErrorAIndexErrorInvalidPosition, "Index error: invalid position") \
    X(ErrorAIndexErrorInvalidPageNumber, "Index error: invalid page number") \
    X(ErrorACannotRetreiveRecordFrom, "Cannot retreive record from empty index") \
    X(ErrorACannotSetRecNoGreaterThan, "Cannot set RecNo greater than RecordCount") \
    X(ErrorAIndexErrorInvalidParams, "Index error: invalid params") \
    X(ErrorLIndexErrorCannotFindThe, "Index error - cannot find the key path: SessionID = %d, RecordID.PageNo = %d, RecordID.PageItemNo = %d, Items.Count = %d") \
    X(ErrorAIndexErrorPageIsEmpty, "Index error: page is empty") \
    X(ErrorAIndexIntegrityViolated, "Index integrity violated. PageNo=%d EntryNo=%d") \
    X(ErrorAIndexIntegrityViolatedCircular, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d") \
    X(ErrorAIndexIntegrityViolatedInvlaid, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d") \
    X(ErrorGSequenceNotFound, "Sequence #%d not found") \
    X(ErrorGNoSequenceLastValueInSession, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first") \
    X(ErrorLBLOBBlockSizeShouldBe0, "BLOB block size should be > 0 for field %s") \
    X(ErrorAIndexNotFound, "Index not found") \
    X(ErrorLCannotFindIndexByID, "Cannot find index by ID = %d") \
    X(ErrorGIndexNotFound, "Index '%s' not found") \
    X(ErrorLFieldNumberNotFound, "Field #%d not found") \
    X(ErrorGConstraintViolatedValue, "Constraint '%s' violated. Value in field '%s' cannot be null") \
    X(ErrorGPrimaryKeyConstraintViolated, "Primary Key constraint '%s' violated. Duplicate found.") \
    X(ErrorLConstraintForeignKeyViolated, "Constraint foreign key '%s' violated in table '%s'") \
    X(ErrorGConstraintUniqueViolated, "Constraint unique '%s' violated. Duplicate found.") \
    X(ErrorGConstraintViolatedValueIn, "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'") \
    X(ErrorGConstraintViolatedValueInField, "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'") \
    X(ErrorLRecordDoesNotExistID, "Record does not exist, ID = %d, %d") \
    X(ErrorLErrorAddingRecordToRecord, "Error adding record to record map - duplicate record ID = %d %d") \
    X(ErrorLCannotDeleteTableTable, "Cannot delete table '%s'. Table is open by another dataset") \
    X(ErrorLCannotRenameTableTable, "Cannot rename table '%s'. Table is open by another dataset") \
    X(ErrorLCannotLoadTableTableIs, "Cannot load table '%s'. Table is open by another dataset") \
    X(ErrorLCannotSaveTableTableIs, "Cannot save table '%s'. Table is open by another dataset") \
    X(ErrorLCannotDeleteTableForeign, "Cannot delete table '%s' - foreign key constraint(s) violated") \
    X(ErrorLCannotRenameFieldInTable, "Cannot rename field '%s' in table '%s' - index '%s' includes this field") \
    X(ErrorLCannotRenameFieldInTableForeign, "Cannot rename field '%s' in table '%s' - foreign key '%s' includes this field") \
    X(ErrorLCannotCreateTableNoFields, "Cannot create table '%s'. No fields were defined") \
    X(ErrorLCannotCreateTableUnnamed, "Cannot create table '%s'. Unnamed fields are not allowed") \
    X(ErrorLCannotCreateTableDuplicate, "Cannot create table '%s'. Duplicate field name '%s'") \
    X(ErrorLCannotCreateTableUnnamedIndexes, "Cannot create table '%s'. Unnamed indexes are not allowed") \
    X(ErrorLCannotCreateTableNoFieldsDefined, "Cannot create table '%s'. No fields defined in index '%s'") \
    X(ErrorLCannotCreateTableDuplicateIndex, "Cannot create table '%s'. Duplicate index name '%s'") \
    X(ErrorLCannotCreateTableError, "Cannot create table '%s'. Error in indexes definition - multiple primary indexes are not allowed") \
    X(ErrorLCannotCreateTableDuplicateConstraint, "Cannot create table '%s'. Duplicate constraint name '%s'") \
    X(ErrorLErrorCheckingConstraint, "Error checking constraint foreign key '%s' in table '%s' - invalid column specification, column index = %d, column object id = %d") \
    X(ErrorLErrorCheckingConstraintForeign, "Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d") \
    X(ErrorLErrorCheckingConstraintForeignKey, "Error checking constraint foreign key '%s' in table '%s' - primary key not found in referenced table '%s'") \
    X(ErrorLErrorCheckingConstraintForeignKeyIn, "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid number of columns in referenced table '%s'") \
    X(ErrorLErrorCheckingConstraintForeignKeyInTable, "Error checking constraint foreign key '%s' in table '%s' - cannot open referenced table due to error: %s") \
    X(ErrorLInvalidForeignKeyDefinition, "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no primary key") \
    X(ErrorLInvalidForeignKeyDefinitionIn, "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has primary key that does not correspond foreign key by number of fields") \
    X(ErrorLInvalidForeignKeyDefinitionInTable, "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist") \
    X(ErrorLInvalidForeignKeyDefinitionInTablePrimary, "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not exist in referenced table '%s'") \
    X(ErrorLInvalidForeignKeyDefinitionInTableTypes, "Invalid foreign key '%s' definition in table '%s' - types of foreign key field '%s' and primary key field '%s' of the referenced table '%s' mismatches") \
    X(ErrorLCannotCreateForeignKey, "Cannot create foreign key '%s' in table '%s' - constraint with such name already exists") \
    X(ErrorLCannotCreateForeignKeyColumn, "Cannot create foreign key '%s' - column '%s' does not exist in table '%s'") \
    X(ErrorLErrorConstraintDoesNot, "Error - constraint '%s' does not exist in table '%s'") \
    X(ErrorLCannotDeleteConstraint, "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) referencing this table exists") \
    X(ErrorLInvalidForeignKeyTempoaray, "Invalid foreign key tempoaray name = %s") \
    X(ErrorLCannotUpdateRecordSInTable, "Cannot update record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated") \
    X(ErrorLCannotDeleteRecordSInTable, "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated") \
    X(ErrorLErrorInvalidForeignKey, "Error - invalid foreign key action (%d) in table '%s' referencing foreign key '%s' in table '%s'") \
    X(ErrorLErrorCannotLoadRecordPageNo, "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'") \
    X(ErrorLCannotFindFieldInTable, "Cannot find field %s in table %s") \
    X(ErrorLInvalidConditionNumber, "Invalid condition number = %d, count = %d") \
    X(ErrorLCannotFindRecordPosition, "Cannot find record position in index %d, RecordID = %d %d") \
    X(ErrorLErrorLockingTablesInDatabase, "Error locking Tables in database '%s'") \
    X(ErrorLErrorUnlockingTablesIn, "Error unlocking Tables in database '%s'") \
    X(ErrorLCannotConnectSessionMaximum, "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d") \
    X(ErrorACannotDisconnectSession, "Cannot disconnect session") \
    X(ErrorLErrorDatabaseFileIsInUse, "Error - database file %s is in use.") \
    X(ErrorRErrorDatabaseFileIsNot, "Error - database file is not closed") \
    X(ErrorRErrorCannotOpenInternal, "Error - cannot open internal file, type = %d, pageNo = %d") \
    X(ErrorRCannotPerformThisOperation, "Cannot perform this operation (%s) on closed internal file") \
    X(ErrorGErrorCreatingSystemDirectory, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.") \
    X(ErrorRErrorLoadingSystemDirectory, "Error loading system directory, files count - %d, PageNo = %d") \
    X(ErrorGUnknownPageType, "Unknown Page Type: (%d)") \
    X(ErrorRCannotReadFileSizeBytesRead, "Cannot read file. Size = %d, BytesRead = %d") \
    X(ErrorRCannotWriteFileSizeBytesWrite, "Cannot write file. Size = %d, BytesWrite = %d") \
    X(ErrorGCannotCreateTableTable, "Cannot create table. Table '%s' already exists") \
    X(ErrorRTableIsNotFound, "Table '%s' is not found") \
    X(ErrorRInvalidStructureOfTableListFile, "Invalid structure of TableListFile. File size = %d, record size = %d") \
    X(ErrorRErrorInvalidFileSize, "Error - invalid file size = %d") \
    X(ErrorLInvalidPageNo, "Invalid PageNo = %d") \
    X(ErrorRErrorCannotAddTablePFS, "Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d, PageNo = %d") \
    X(ErrorLErrorInvalidSessionID, "Error - invalid session ID = %d") \
    X(ErrorRErrorInvalidLockType, "Error - invalid lock type = %d") \
    X(ErrorRErrorCannotUnlockTable, "Error - cannot unlock table locks file") \
    X(ErrorRErrorCannotLockTableLocks, "Error - cannot lock table locks file") \
    X(ErrorRCannotFindSessionForLocking, "Cannot find session %d for locking table '%s'") \
    X(ErrorRErrorInvalidLockCounter, "Error - invalid lock counter = %d, lock type = %d, table name = '%s'") \
    X(ErrorRCanotLockRecordAlready, "Canot lock record - already locked, tableName = '%s', pageNo = %d, pageItemNo = %d, SessionID = %d, locked pageNo = %d, locked pageItemNo = %d") \
    X(ErrrorLUnlockTableItemFailed, "Error unlocking table item for table") \
    X(ErrorRErrorUnlockingTableItem, "Error unlocking table item %d - table item is nil") \
    X(ErrorRErrorRemovingAllLocksFor, "Error removing all locks for session %d. Error log:\r\n%s") \
    X(ErrorRErrorNotAllLocksWereRemoved, "Error - not all locks were removed from database file '%s'") \
    X(ErrorRTransactionIsNotFinished, "Transaction is not finished") \
    X(ErrorRCannotStartTransaction, "Cannot start transaction due to remaining table locks in table '%s'") \
    X(ErrorLErrorCannotLockTableIn, "Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d") \
    X(ErrorRErrorTableIsNotOpened, "Error - table '%s' is not opened") \
    X(ErrorRCommitOperationFailedRollback, "Commit operation failed - rollback called. Some of modified tables are locked by other sessions") \
    X(ErrorRCannotUnlockTableInTransaction, "Cannot unlock table '%s' in transaction, SessionID = %d") \
    X(ErrorLErrorGettingFieldDataFieldNo, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d") \
    X(ErrorRErrorInvalidPageTypeInstead, "Error - invalid page type = %d instead of %d, pageNo = %d") \
    X(ErrorLInvalidSignatureShould, "Invalid signature = %s. Should be %s") \
    X(ErrorRCannotReadFromFilePosition, "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d") \
    X(ErrorLInvalidItemCountItemCount, "Invalid item count - ItemCount = %d") \
    X(ErrorRCannotAccessByteInTheFile, "Cannot access byte in the file. Position = %d, Count = %d, PageCount = %d, FSize = %d") \
    X(ErrorGUnknownAccessMode, "Unknown Access mode: '%d'") \
    X(ErrorGUnknownShareMode, "Unknown Share mode: '%d'") \
    X(ErrorGCannotPerformThisOperation, "Cannot perform this operation (%s) on a closed file") \
    X(ErrorGCannotPerformThisOperationOn, "Cannot perform this operation (%s) on a opened file") \
    X(ErrorGCannotCreateFileWithBlank, "Cannot create file with blank FileName") \
    X(ErrorGCannotCreateFileErrorCode, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s") \
    X(ErrorLErrorDatabaseFileDoesNot, "Error - database file '%s' does not exists") \
    X(ErrorLCannotOpenFileErrorCode, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s") \
    X(ErrorGCannotCloseFileErrorCode, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s") \
    X(ErrorGCannotDeleteFileErrorCode, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s") \
    X(ErrorGCannotRenameFileToErrorCode, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s") \
    X(ErrorGCannotSetFilePositionTo, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d") \
    X(ErrorGCannotGetFilePositionFileName, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s") \
    X(ErrorGCannotTruncateFileToBytes, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s") \
    X(ErrorGCannotGetFileSizeForFile, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s") \
    X(ErrorLDiskFileReadErrorCannot, "Disk file read error - cannot read beyond EOF. Position = %d, Count = %d, File size = %d") \
    X(ErrorLCannotReadFromFilePosition, "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s") \
    X(ErrorGCannotWriteToFilePosition, "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s") \
    X(ErrorGCannotFlushFileBuffers, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s") \
    X(ErrorLErrorInvalidPageOffset, "Error - invalid page offset = %d, page size = %d") \
    X(ErrorLInvalidDatabaseFileDeroduvad, "Invalid database file %s - Deroduvad signature not found") \
    X(ErrorLInvalidVersionNumberShould, "Invalid version number = %f. Should be %f") \
    X(ErrorLErrorDatabaseFileIsNot, "Error - database file is not opened.") \
    X(ErrorLErrorLockingFreeSpaceManager, "Error locking FreeSpaceManager in database '%s'") \
    X(ErrorLErrorUnlockingFreeSpaceManager, "Error unlocking FreeSpaceManager in database '%s'") \
    X(ErrorLInvalidParameterDatabaseFileName, "Invalid parameter DatabaseFileName = %s, FDatabaseFile.FileName = %s") \
    X(ErrorFErrorTooSmallExtentPageCount, "Error - Too small ExtentPageCount: < 4") \
    X(ErrorFErrorInvalidBitNoPageDataSize, "Error - invalid BitNo = %d, PageDataSize = %d") \
    X(ErrorFErrorCannotFreePFSPage, "Error - cannot free PFS page, pageNo = %d") \
    X(ErrorLErrorInvalidFSMPagePageNo, "Error - invalid FSM page, pageNo = %d, page type = %d") \
    X(ErrorLErrorUnknownFSMPageType, "Error - unknown FSM page type = %d") \
    X(ErrorFErrorNilPointerOccurred, "Error - nil pointer occurred") \
    X(ErrorLInvalidPageNoCount, "Invalid PageNo = %d, Count = %d") \
    X(ErrorLErrorCalculatingRecords, "Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, PageDataSize = %d") \
    X(ErrorLErrorAddingRecordToPage, "Error adding record to page. TableName = '%s', PageNo = %d") \
    X(ErrorLErrorInvalidPageRecord, "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d") \
    X(ErrorLErrorLoadingRecordFrom, "Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, NextPageNo = %d") \
    X(ErrorLErrorReadingRowDataInvalid, "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = '%s', PageNo = %d") \
    X(ErrorLErrorDeletingRecordCannot, "Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = %d, PageNo = %d, DataSize = %d, DiskRecordBufferSize = %d") \
    X(ErrorLErrorLoadingRecordRecord, "Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d") \
    X(ErrorLErrorInvalidFieldDataSize, "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, AdvancedFieldType = %d, MemoryDataSize = %d, DiskDataSize = %d") \
    X(ErrorLErrorLoadingRecordTableName, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d") \
    X(ErrorLErrorInvalidPageTypeTable, "Error - invalid page type = %d, table name = '%s', pageNo = %d") \
    X(ErrorLErrorDeletingRecordCannotDelete, "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = '%s', PageNo = %d, PageItemNo = %d, ItemCount = %d") \
    X(ErrorLTableDoesNotExistInThe, "Table '%s' does not exist in the database file '%s'") \
    X(ErrorLErrorTableIsAlreadyOpened, "Error - table '%s' is already opened in exclusive mode") \
    X(ErrorLErrorCannotUnlockTable, "Error - cannot unlock table in '%s' mode, table name = '%s', SessionID = %d") \
    X(ErrorLUnlockTableWasNotCalled, "UnlockTable was not called - table is still locked for read (mode s). Number of locks = %d") \
    X(ErrorLErrorTableIsInUse, "Error - table '%s' is in use") \
    X(ErrorLCannotPerformThisOperation, "Cannot perform this operation inside a transaction") \
    X(ErrorLCannotEmptyTableForeign, "Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists") \
    X(ErrorLCannotRenameTableToTable, "Cannot rename table '%s' to '%s' - table with such name already exists") \
    X(ErrorLErrorEditingRecordCannot, "Error editing record - cannot lock record in '%s' mode. TableName = '%s', SessionID = %d, PageNo = %d, PageItemNo = %d") \
    X(ErrorLErrorEditingOrDeleting, "Error editing or deleting record - cannot unlock record in '%s' mode. TableName = '%s', SessionID = %d, PageNo = %d, PageItemNo = %d") \
    X(ErrorLInvalidRecordCountLimit, "Invalid record count = %d. Limit is %d") \
    X(ErrorLErrorCannotSetRecNoTableName, "Error - cannot set RecNo = %d, TableName = '%s'") \
    X(ErrorLCannotSetActiveTransaction, "Cannot set active transaction for table '%s'. FActiveTransactionSessionID = %d, aSessionID = %d") \
    X(ErrorLInvalidRecordSize0, "Invalid record size = 0") \
    X(ErrorLErrorRetreivingRecord, "Error retreiving record") \
    X(ErrorLInvalidRecordNo, "Invalid record No = %d") \
    X(ErrorLForeignKeysAreNotSupported, "Foreign keys are not supported in temporary tables") \
    X(ErrorLUnexpectedEndOfSQLCommand, "Unexpected end of SQL command found at line %d, column %d") \
    X(ErrorLBlankSQLCommand, "Blank SQL command") \
    X(ErrorGNodeIsNotField, "Node is not field") \
    X(ErrorGCountOfFieldNamesNotEqual, "Count of FieldNames (%d) not equal counts of KeyValues (%d)") \
    X(ErrorAInvalidIndexForSearch, "Invalid index for search") \
    X(ErrorAInvalidIndexNoIndexOf, "Invalid index No (IndexOf)") \
    X(ErrorGBooleanExpressionExpected, "Boolean expression expected, but '%s' found at line %d, column %d") \
    X(ErrorLTokenExpectedButFoundAt, "Token '%s' expected, but '%s' found at line %d, column %d") \
    X(ErrorLArgumentExpectedForFunction, "Argument expected for function '%s' at line %d, column %d") \
    X(ErrorGCannotConvertAnExpression, "Cannot convert an expression to specified type: '%s'") \
    X(ErrorGStringArgumentExpected, "String argument expected for function '%s', but '%s' found at line %d, column %d") \
    X(ErrorGConstDateFormatStringExpected, "Const DateFormat string expected, but '%s' found at line %d, column %d") \
    X(ErrorLConstBLOBValueAsQuoted, "Const BLOB value as quoted string expected, but '%s' found at line %d, column %d") \
    X(ErrorLBLOBValueFormatExpected, "BLOB value format expected, but '%s' found at line %d, column %d") \
    X(ErrorLSymbolExpectedButFound, "'(' symbol expected, but '%s' found at line %d, column %d") \
    X(ErrorLMissingSymbolAtLineColumn, "Missing symbol ')' at line %d, column %d") \
    X(ErrorLSymbolExpectedButFoundAt, "')' symbol expected, but '%s' found at line %d, column %d") \
    X(ErrorLFROMOrExpectedButFound, "FROM or ',' expected, but '%s' found at line %d, column %d") \
    X(ErrorLDatasetAndAONotAssigned, "Dataset and AO not assigned") \
    X(ErrorGCannotDetermineExpression, "Cannot determine expression type") \
    X(ErrorLUnknownOperator, "Unknown operator: '%s'") \
    X(ErrorLAmbiguousFieldReference, "Ambiguous field reference to '%s'") \
    X(ErrorGNotStringArgumentInFunction, "Not string argument in function '%s'") \
    X(ErrorLTypesMismatchesInSQLFunction, "Types mismatches in SQL function %s: %d, %d") \
    X(ErrorLArgumentExpectedInSQLFunction, "Argument expected in SQL function %s") \
    X(ErrorLErrorCannotConvertBLOB, "Error - cannot convert BLOB value \"%s\", format = %d") \
    X(ErrorLErrorNoChildrenInExpression, "Error - no children in expression node") \
    X(ErrorLSubqueryReturnsNoRows, "Subquery returns no rows") \
    X(ErrorLSubqueryReturnsMultiple, "Subquery returns multiple rows") \
    X(ErrorLErrorParsingSubqueryWith, "Error parsing subquery with IN - no argumnet passed") \
    X(ErrorGUnexpectedSymbolFoundAt, "Unexpected symbol ')' found at line %d, column %d") \
    X(ErrorGUnterminatedStringAtLine, "Unterminated string at line %d, column %d") \
    X(ErrorGInvalidNumericSymbolAt, "Invalid numeric symbol '%s' at line %d, column %d") \
    X(ErrorGValueForParameterNotFound, "Value for parameter '%s' not found") \
    X(ErrorLUnexpectedTokenFoundAt, "Unexpected token '%s' found at line %d, column %d") \
    X(ErrorLFieldNameExpectedButFound, "Field name expected, but '%s' found at line %d, column %d") \
    X(ErorrGObjectTypeKeywordExpected, "Object type keyword expected, but '%s' found at line %d, column %d") \
    X(ErrorLSQLTokenExpectedButFound, "SQL token expected, but '%s' found at line %d, column %d") \
    X(ErrorGIntegerExpectedButFound, "Integer expected, but '%s' found at line %d, column %d") \
    X(ErrorGExpressionExpectedButFound, "Expression expected, but '%s' found at line %d, column %d") \
    X(ErrorGFieldPseudonymExpected, "Field pseudonym expected, but '%s' found at line %d, column %d") \
    X(ErrorLTableNameExpectedButFound, "Table name expected, but '%s' found at line %d, column %d") \
    X(ErrorLINTOClauseShouldBeBefore, "INTO clause should be before FROM, line %d, column %d") \
    X(ErrorGQuotedPasswordExpected, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d") \
    X(ErrorLErrorParsingSubQueryInvalid, "Error parsing sub-query - invalid SQL statement: \r\n%s") \
    X(ErorrGNotApplicableCondition, "Search condition is not applicable") \
    X(ErrorLOrSymbolExpectedButFound, "')' or ',' symbol expected, but '%s' found at line %d, column %d") \
    X(ErrorGErrorParsingParameterAt, "Error parsing parameter '%s' at line %d, column %d") \
    X(ErrorLErrorINSERTFromSELECTFailed, "Error - INSERT from SELECT failed, table name = %s, error log: %s") \
    X(ErrorGParameterValueUndefined, "Parameter Value undefined (FieldName='%s', Type='%s')") \
    X(ErrorGFieldTypeExpectedButFound, "Field type expected, but '%s' found at line %d, column %d") \
    X(ErrorGUnknownFieldTypeAtLine, "Unknown field type '%s' at line %d, column %d") \
    X(ErrorGDecimalConstantExpected, "Decimal constant expected, but '%s' found at line %d, column %d") \
    X(ErrorGUnsupportedAutoincDataType, "Unsupported Autoinc DataType (%s) found at line %d, column %d") \
    X(ErrorGNULLExpectedForNOTNULL, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d") \
    X(ErrorGDefaultValueForColumnDeclared, "default value for column '%s' declared twice") \
    X(ErrorGErrorCreatingTable, "Error creating table: '%s'") \
    X(ErrorGErrorDroppingTable, "Error dropping table: '%s'") \
    X(ErrorGADDDROPOrALTERKeywordExpected, "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d") \
    X(ErrorLConstraintNameExpected, "Constraint name expected, but '%s' found at line %d, column %d") \
    X(ErrorGFieldByNameAlreadyExists, "Field by name '%s' already exists") \
    X(ErrorGRestructureTableError, "Restructure table error: '%s'") \
    X(ErrorGErrorAlteringTeble, "Error altering teble: '%s'") \
    X(ErrorGINDEXKeywordExpectedBut, "'INDEX' keyword expected, but '%s' found at line %d, column %d") \
    X(ErrorLNOTKeywordExpectedButFound, "'NOT' keyword expected, but '%s' found at line %d, column %d") \
    X(ErrorLEXISTSKeywordExpectedBut, "'EXISTS' keyword expected, but '%s' found at line %d, column %d") \
    X(ErrorGIndexNameExpectedButFound, "index name expected, but '%s' found at line %d, column %d") \
    X(ErrorGONKeywordExpectedButFound, "'ON' keyword expected, but '%s' found at line %d, column %d") \
    X(ErrorLEveryTableInSubQueryMust, "Every table in sub-query must have its own alias. Sub-query SQL: ") \
    X(ErrorLInvalidIndexCountValue, "Invalid index count = %d") \
    X(ErrorLTableDoesNotExist, "Table '%s' does not exist") \
    X(ErrorLCannotOpenTableOrSubQuery, "Cannot open table or sub-query. \r\nTableName = %s\r\nDatabaseName = %s\r\nSessionName = %s\r\nInMemory = %d\r\nQuery SQL: \r\n%s\r\nError: \r\n%s") \
    X(ErrorLErrorIndexDoesNotExist, "Error - index '%s' does not exist in table '%s'") \
    X(ErrorLCannotAccessHiddenField, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d") \
    X(ErrorLErrorEmptyFieldDisplay, "Error - empty field display name, table name = %s, field name = %s, field no = %d") \
    X(ErrorLInvalidFieldForJoinOperation, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d") \
    X(ErrorLEmptyFieldListItemCount, "Empty field list, item count = %d") \
    X(ErrorLBothJoinFieldsAreFromThe, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.") \
    X(ErrorLCannotCompareValuesFor, "Cannot compare values for fields: %s, %s. Error: %s") \
    X(ErrorLFieldIsNotIncludedInGROUP, "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field name = '%s'") \
    X(ErrorLDatasetIsNotTACRTableClassName, "Dataset is not TACRTable. ClassName = %s") \
    X(ErrorLCannotFindField, "Cannot find field %s") \
    X(ErrorLInvalidFieldLinkTableName, "Invalid field link: table name = %s, FieldNo = %d") \
    X(ErrorLInvalidFieldNumberInORDER, "Invalid field number in ORDER BY clause. FieldNo = %d, number of fields = %d") \
    X(ErrorGColumnFromORDERBYClause, "Column '%s' from ORDER BY clause not found") \
    X(ErrorACannotCreateDatabaseDatabase, "Cannot create database. Database is already open") \
    X(ErrorLTransactionAlreadyStarted, "Transaction already started in database '%s'") \
    X(ErrorLCannotStartTransaction, "Cannot start transaction. Only disk databases are allowed for this") \
    X(ErrorLTransactionIsNotStarted, "Transaction is not started in database '%s'") \
    X(ErrorACannotCreateIndexIndex, "Cannot create index '%s'. Index already exists") \
    X(ErrorACannotDeleteIndexIndex, "Cannot delete index '%s'. Index not found") \
    X(ErrorAErrorAddingRecordTable, "Error adding record, table name = %s, InMemory = %s, Temporary = %s") \
    X(ErrorAErrorUpdatingRecord, "Error updating record: ") \
    X(ErrorLCannotWriteToReadOnlyStream, "Cannot write to read only stream") \
    X(ErrorLNoFieldsWereSpecifiedWhile, "No fields were specified while setting projection") \
    X(ErrorLBLOBFieldAlreadyOpened, "BLOB field already opened. FieldNo = %d, FieldName = %s") \
    X(ErrorADatabaseEngineIsNotInitialized, "Database Engine is not initialized") \
    X(ErrorAInvalidSessionName, "Invalid session name '%s'") \
    X(ErrorLCannotPerformThisOperationOn, "Cannot perform this operation on an active session") \
    X(ErrorLSessionNameMissing, "Session name missing") \
    X(ErrorLCannotModifySessionName, "Cannot modify SessionName while AutoSessionName is enabled") \
    X(ErrorLDuplicateSessionName, "Duplicate session name '%s'") \
    X(ErrorLCannotEnableAutoSessionName, "Cannot enable AutoSessionName property with more than one session on a form or data-module") \
    X(ErrorLCannotAddASessionToThe, "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled") \
    X(ErrorAInvalidIndexName, "Invalid index name '%s'") \
    X(ErrorLErrorNoColumnsSpecified, "Error - no columns specified in foreign key definition, key name = %s, reference table name = %s") \
    X(ErrorLCannotRetrieveFirstRecord, "Cannot retrieve first record") \
    X(ErrorLErrorCopyingTableRecord, "Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s") \
    X(ErrorLErrorCopyingTableRecordWas, "Error copying table. Record #%d was not imported due to error: %s") \
    X(ErrorLCannotRetieveRecordOperation, "Cannot retieve record #%d, operation aborted. %d records were successfully copied") \
    X(ErrorLErrorRepairTableFailed, "Error - repair table failed. Cannot create new table: ") \
    X(ErrorLErrorDuringTableRepairing, "Error during table repairing. Cannot get record, PageNo = %d, PageItemNo = %d, talbeName = ") \
    X(ErrorLErrorDuringTableRepairingCannot, "Error during table repairing. Cannot get records from first, table: ") \
    X(ErrorLErrorDuringTableRepairingCannotGet, "Error during table repairing. Cannot get records from last, table: ") \
    X(ErrorLErrorDuringTableRepairingCannotInsert, "Error during table repairing. Cannot insert recird, table:") \
    X(ErrorLCannotGetRecordsFromFirst, "Cannot get records from first") \
    X(ErrorLCannotPerformThisOperationOnAn, "Cannot perform this operation on an open database") \
    X(ErrorLCannotOpenDatabase, "Cannot open database '%s'") \
    X(ErrorLErrorCreatingTableHandle, "Error creating table handle") \
    X(ErrorLCannotFindIndex, "Cannot find index %s") \
    X(ErrorLCannotRetreiveRecord, "Cannot retreive record") \
    X(ErrorLInvalidValueForSetRecNo, "Invalid value = %d for SetRecNo") \
    X(ErrorLErrorInGoToCurrentTables, "Error in GoToCurrent - tables are not opened") \
    X(ErrorLErrorInGoToCurrentTablesAre, "Error in GoToCurrent - tables are different") \
    X(ErrorLDatasetIsNotOpened, "Dataset is not opened") \
    X(ErrorAErrorEditingRecord, "Error editing record: ") \
    X(ErrorACannotUpdateRecordInTemporary, "Cannot update record in temporary mode") \
    X(ErrorLDatasetIsNotInInsertOr, "Dataset is not in insert or edit mode") \
    X(ErrorLDatasetIsInReadOnlyMode, "Dataset is in read only mode") \
    X(ErrorLInsertRecordIsBlockedBy, "Insert record is blocked by database event") \
    X(ErrorAUpdateRecordIsBlockedBy, "Update record is blocked by database event") \
    X(ErrorAErrorInsertingRecord, "Error inserting record: ") \
    X(ErrorADeleteRecordIsBlockedBy, "Delete record is blocked by database event") \
    X(ErrorAErrorDeletingRecord, "Error deleting record: ") \
    X(ErrorACannotDeleteRecordInTemporary, "Cannot delete record in temporary mode") \
    X(ErrorAErrorDeletingRecordRecord, "Error deleting record - record was modified by other process") \
    X(ErrorAErrorDeletingRecordRecordWas, "Error deleting record - record was deleted by other process") \
    X(ErrorAMissingTableNameProperty, "Missing TableName property") \
    X(ErrorLFieldIndexOutOfRange, "Field index out of range") \
    X(ErrorACannotAccessIndexField, "Cannot access index field '%s'") \
    X(ErrorLErrorCannotCreateCursor, "Error - cannot create cursor") \
    X(ErrorLDatasetNotInEditOrInsert, "Dataset not in edit or insert mode") \
    X(ErrorLNoIndexCurrentlyActive, "No index currently active") \
    X(ErrorACircularDatalinksAreNot, "Circular datalinks are not allowed") \
    X(ErrorLFieldIsNotInTheCurrent, "Field %s is not in the current index") \
    X(ErorrGDataSetOpen, "Cannot perform this operation on an open dataset") \
    X(ErrorAErrorDatabaseIsInReadOnly, "Error - database is in read only mode") \
    X(ErrorAErrorTableFailedCannot, "Error - %s table '%s' failed. Cannot create structure for new table due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotCreate, "Error - %s table '%s' failed. Cannot create temporary table '%s' due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotOpen, "Error - %s table '%s' failed. Cannot open temporary table '%s' due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotOpenSource, "Error - %s table '%s' failed. Cannot open source table due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotCopy, "Error - %s table '%s' failed. Cannot copy data due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotCopyRecords, "Error - %s table '%s' failed. Cannot copy records to temporary table due to error: \r\n%s\r\n") \
    X(ErrorLCannotFindForeignKey, "Cannot find foreign key '%s'") \
    X(ErrorLErrorTableFailedCannot, "Error - %s table '%s' failed. Cannot recreate foreign keys referencing this table due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotClose, "Error - %s table '%s' failed. Cannot close temporary table due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotDelete, "Error - %s table '%s' failed. Cannot delete table due to error: \r\n%s\r\n") \
    X(ErrorAErrorTableFailedCannotRename, "Error - %s table '%s' failed. Cannot rename temporary table '%s' due to error: \r\n%s\r\n") \
    X(ErrorAErrorImportingTableCannot, "Error importing table. Cannot create table due to error: %s\r\n") \
    X(ErrorLErrorImportingTableCannot, "Error importing table. Cannot copy data due to error: %s\r\n") \
    X(ErrorAErrorExportingTableCannot, "Error exporting table. Cannot create table due to error: %s\r\n") \
    X(ErrorAErrorExportingTableCannotOpen, "Error exporting table. Cannot open destination table due to error: %s\r\n") \
    X(ErrorAErrorExportingTableCannotCopy, "Error exporting table. Cannot copy data due to error: %s\r\n") \
    X(ErrorLFieldIsNotAWideMemoField, "Field %s is not a wide memo field") \
    X(ErrorADatabaseNameMissing, "Database name missing") \
    X(ErrorLDatabaseOpenError, "Database open error") \
    X(ErrorLDatabaseFileDoesNotExists, "Database file '%s' does not exists") \
    X(ErrorACannotCreateDatabase, "Cannot create database") \
    X(ErrorADatabaseIsNotOpened, "Database is not opened") \
    X(ErrorADatabaseHandleOwnedByA, "Database handle owned by a different session") \
    X(ErrorLDatabaseIsNotOpenedInExclusive, "Database '%s' is not opened in exclusive mode") \
    X(ErrorACannotCreateDatabaseFile, "Cannot create database file '%s' due to error: %s") \
    X(ErrorACannotOpenDatabaseFile, "Cannot open database file '%s' due to error: %s") \
    X(ErrorACannotGetTableNamesList, "Cannot get table names list from database file %s due to error: '%s'") \
    X(ErrorACannotAddForeignKeyToTable, "Cannot add foreign key '%s' to table '%s' due to error: \r\n%s\r\n") \
    X(ErrorACannotCloseDatabaseFile, "Cannot close database file '%s' due to error: %s") \
    X(ErrorLCannotCompactDatabaseFile, "Cannot compact database file '%s', repair database is recommended. Error log: %s") \
    X(ErrorLErrorBackupFileNameIsEmpty, "Error - backup file name is empty") \
    X(ErrorLErrorBackupFileDoesNot, "Error - backup file does not exists") \
    X(ErrorLErrorInvalidBackupFile, "Error - invalid backup file") \
    X(ErrorAErrorInvalidCryptoParameters, "Error - invalid crypto parameters for the backup file") \
    X(ErorrGEmptySQLStatement, "No SQL statement available") \
    X(ErrorAErrorSQLProcessorIsSwitched, "Error - SQL processor is switched off by compiler directives") \
    X(ErrorAExecuteSQLScriptIsBlocked, "Execute SQL script is blocked by database event") \
    X(ErrorAInvalidBatchMoveParameters, "Invalid batch move parameters") \
    X(ErrorAInvalidBatchMoveCommit, "Invalid batch move commit count") \
    X(ErrorAInvalidBatchMoveDestination, "Invalid batch move - destination table should have active index for this mode") \
    X(ErrorABatchMoveAbortedDueToKey, "Batch move aborted due to key violation in destination table. Error message: ") \
    X(ErrorABatchMoveAbortedDueToProblem, "Batch move aborted due to problem with fields trimming in destination table") \
    X(ErrorLTheDatasetObjectIsNotTACRdataset, "The dataset object is not TACRdataset compatible") \
    X(ErrorLErrorSettingKeyInvalidIndex, "Error setting Key, invalid index = %d. Index should be >= 0 and < %d") \
    X(ErrorLErrorSettingInitVector, "Error setting InitVector, invalid index = %d. Index should be >= 0 and < %d") \
    /* INSERT, UPDATE and DELETE */ \
    X(ErrorLInsertColumnsAndValuesDiffer, "INSERT names %d columns but gives %d values") \
    X(ErrorLInsertColumnsAndSelectDiffer, "INSERT names %d columns but its SELECT gives %d") \
    X(ErrorLCannotChangeCopiedResult, "Cannot change table %s: the rows to change were copied into a temporary result")

// One constant per message: `ErrorGInvalidPointer` is the text "Invalid pointer".
#define VOD_DECLARE_MESSAGE(Identifier, Text) inline constexpr char Identifier[] = Text;
VOD_MESSAGE_TABLE(VOD_DECLARE_MESSAGE)
#undef VOD_DECLARE_MESSAGE

struct TVODMessage {
    std::string_view Identifier;
    std::string_view Text;
};

// Every message of the engine, in table order.
std::span<const TVODMessage> VODMessages();

// ---- Constants -------------------------------------------------------------------------

// The four bytes that open a disk database's header.
inline constexpr std::array<char, 4> VODDiskSignature{'\x00', 'C', 'S', '2'};

inline constexpr std::uint32_t VOD_NULL_HASH = 0x73B58EAFu;         // hash of a null value
inline constexpr std::uint32_t VOD_FIELD_HASH_BASE = 0xDE3C6A08u;   // start of a value's hash
inline constexpr std::uint32_t VOD_RECORD_HASH_BASE = 0xF37ADE3Bu;  // start of record hashes
inline constexpr std::int32_t VOD_HASH_VALUE_SIZE = 4;
inline constexpr std::int32_t VOD_MAX_HASH_KEY_SIZE = 32;
// Width of a pointer in stored and hashed forms (4 bytes, whatever the machine's width).
inline constexpr std::int32_t VOD_POINTER_SIZE = 4;

inline constexpr std::int32_t VODDefaultPageMangerCacheCapactiy = 200;
inline constexpr std::int32_t VODDefaultMemoryPageSize = 4096;
inline constexpr std::int32_t VODDefaultTemporaryPageSize = 4096;
inline constexpr std::int32_t VODDefaultMemoryTableAllocBy = 1000;

// A date with no value.
inline constexpr std::int32_t DATE_IS_NULL = INT32_MIN;

inline constexpr char Lf[] = "\n";
inline constexpr char Cr[] = "\r";
inline constexpr char Crlf[] = "\r\n";
inline constexpr char Tab[] = "\t";

// Pages of 4096 bytes the temporary page manager may keep in memory. Built-in 1000; the
// memory manager replaces it at start with a tenth of the available physical memory.
extern std::int32_t VODTempPageManagerMaxMemoryPageCount;

// Folder for the engine's temporary files; empty means the system's temporary folder.
extern std::u16string VODDefaultTempDir;

// Set once a disk database has been opened with a valid key (every opened disk database
// passes that check); never cleared. While it is set, released value, stream and allocator
// buffers are wiped before they are freed.
extern std::atomic<bool> VOD_ENCRYPTED_DB_USED;

// The components run inside a form designer; never the case in these programs.
extern bool IsDesignMode;

// The operating system the engine runs on.
enum TACROSType : std::uint8_t {
    osUnknown,
    osLinux,
    osWinCE,
    osWin3,
    osWin95,
    osWin98,
    osWinME,
    osWinNT351,
    osWinNT4,
    osWin2K,
    osWinXP,
    osWinNET,
    osWinVista,
};

// Detected at start: this engine runs on Linux, so osLinux, which is not of the NT family.
extern TACROSType VOD_OS_Type;
extern bool VOD_OS_WINNT_COMPATIBLE;

// Names of the disk engine's page types 0 to 15, as its messages show them.
extern const std::array<std::string_view, 16> VODPageTypeNames;

// ---- SQL reserved words ----------------------------------------------------------------

#define VOD_RESERVED_WORDS(X)                                                                 \
    X(ABSOLUTE, "ABSOLUTE") X(ACTION, "ACTION") X(ADD, "ADD") X(ALL, "ALL")                    \
    X(ALLOCATE, "ALLOCATE") X(ALTER, "ALTER") X(AND, "AND") X(ANY, "ANY") X(ARE, "ARE")       \
    X(AS, "AS") X(ASC, "ASC") X(ASSERTION, "ASSERTION") X(AT, "AT")                           \
    X(AUTHORIZATION, "AUTHORIZATION") X(AVG, "AVG") X(BEGIN, "BEGIN")                         \
    X(BETWEEN, "BETWEEN") X(BIT, "BIT") X(BIT_LENGTH, "BIT_LENGTH") X(BOTH, "BOTH")           \
    X(BY, "BY") X(CASCADE, "CASCADE") X(CASCADED, "CASCADED") X(CASE, "CASE")                 \
    X(CAST, "CAST") X(CATALOG, "CATALOG") X(AnsiChar, "CHAR") X(CHARACTER, "CHARACTER")       \
    X(CHAR_LENGTH, "CHAR_LENGTH") X(CHARACTER_LENGTH, "CHARACTER_LENGTH") X(CHECK, "CHECK")   \
    X(CLOSE, "CLOSE")                                                                         \
    X(COALESCE, "COALESCE") X(COLLATE, "COLLATE") X(COLLATION, "COLLATION")                   \
    X(COLUMN, "COLUMN") X(COMMIT, "COMMIT") X(CONNECT, "CONNECT")                             \
    X(CONNECTION, "CONNECTION") X(CONSTRAINT, "CONSTRAINT") X(CONSTRAINTS, "CONSTRAINTS")     \
    X(CONTINUE, "CONTINUE") X(CONVERT, "CONVERT") X(CORRESPONDING, "CORRESPONDING")           \
    X(COUNT, "COUNT") X(CREATE, "CREATE") X(CROSS, "CROSS") X(CURRENT, "CURRENT")             \
    X(CURRENT_DATE, "CURRENT_DATE") X(CURRENT_TIME, "CURRENT_TIME")                           \
    X(CURRENT_TIMESTAMP, "CURRENT_TIMESTAMP") X(CURRENT_USER, "CURRENT_USER")                 \
    X(CURSOR, "CURSOR") X(DATE, "DATE") X(DAY, "DAY") X(DEALLOCATE, "DEALLOCATE")             \
    X(DEC, "DEC") X(DECIMAL, "DECIMAL") X(DECLARE, "DECLARE") X(DEFAULT, "DEFAULT")           \
    X(DEFERRABLE, "DEFERRABLE") X(DEFERRED, "DEFERRED") X(DELETE, "DELETE") X(DESC, "DESC")   \
    X(DESCRIBE, "DESCRIBE") X(DESCRIPTOR, "DESCRIPTOR") X(DIAGNOSTICS, "DIAGNOSTICS")         \
    X(DISCONNECT, "DISCONNECT") X(DISTINCT, "DISTINCT") X(DOMAIN, "DOMAIN")                   \
    X(DOUBLE, "DOUBLE") X(DROP, "DROP") X(ELSE, "ELSE") X(END, "END")                         \
    X(END_EXEC, "END-EXEC") X(ESCAPE, "ESCAPE") X(EXCEPT, "EXCEPT")                           \
    X(EXCEPTION, "EXCEPTION") X(EXEC, "EXEC") X(EXECUTE, "EXECUTE")                           \
    X(EXISTS, "EXISTS") X(EXTERNAL, "EXTERNAL") X(EXTRACT, "EXTRACT") X(FALSE, "FALSE")       \
    X(FETCH, "FETCH") X(FIRST, "FIRST") X(FLOAT, "FLOAT") X(FOR, "FOR") X(FOREIGN, "FOREIGN") \
    X(FOUND, "FOUND") X(FROM, "FROM") X(FULL, "FULL") X(GET, "GET") X(GLOBAL, "GLOBAL")       \
    X(GO, "GO") X(GOTO, "GOTO")                                                               \
    X(GRANT, "GRANT") X(GROUP, "GROUP") X(HEX, "HEX") X(HAVING, "HAVING") X(HOUR, "HOUR")     \
    X(IDENTITY, "IDENTITY") X(IF, "IF") X(IMMEDIATE, "IMMEDIATE") X(IN, "IN")                 \
    X(INDICATOR, "INDICATOR") X(INITIALLY, "INITIALLY") X(INNER, "INNER") X(INPUT, "INPUT")   \
    X(INSENSITIVE, "INSENSITIVE") X(INSERT, "INSERT") X(INT, "INT")                           \
    X(INTEGER, "INTEGER") X(INTERSECT, "INTERSECT") X(INTERVAL, "INTERVAL") X(INTO, "INTO")   \
    X(IS, "IS") X(ISNULL, "ISNULL") X(ISOLATION, "ISOLATION") X(JOIN, "JOIN") X(KEY, "KEY")   \
    X(LANGUAGE, "LANGUAGE") X(LAST, "LAST") X(LEADING, "LEADING") X(LEFT, "LEFT")             \
    X(LEVEL, "LEVEL") X(LIKE, "LIKE") X(LOCAL, "LOCAL")                                       \
    X(LOWER, "LOWER") X(MATCH, "MATCH") X(MAX, "MAX") X(MEMORY, "MEMORY") X(MIME64, "MIME64") \
    X(MIN, "MIN") X(MINUS, "MINUS") X(MINUTE, "MINUTE") X(MODULE, "MODULE") X(MONTH, "MONTH") \
    X(NAMES, "NAMES") X(NATIONAL, "NATIONAL") X(NATURAL, "NATURAL") X(NAnsiChar, "NCHAR")     \
    X(NEXT, "NEXT") X(NO, "NO")                                                               \
    X(NOFLUSH, "NOFLUSH") X(NOT, "NOT") X(NULL, "NULL") X(NULLIF, "NULLIF")                   \
    X(NUMERIC, "NUMERIC") X(OCTET_LENGTH, "OCTET_LENGTH") X(OF, "OF") X(ON, "ON")             \
    X(ONLY, "ONLY") X(OPEN, "OPEN") X(OPTION, "OPTION") X(OR, "OR") X(ORDER, "ORDER")         \
    X(OUTER, "OUTER") X(OUTPUT, "OUTPUT") X(OVERLAPS, "OVERLAPS")                             \
    X(PAD, "PAD") X(PARTIAL, "PARTIAL") X(POSITION, "POSITION") X(PRECISION, "PRECISION")     \
    X(PREPARE, "PREPARE") X(PRESERVE, "PRESERVE") X(PRIMARY, "PRIMARY") X(PRIOR, "PRIOR")     \
    X(PRIVILEGES, "PRIVILEGES") X(PROCEDURE, "PROCEDURE") X(PUBLIC, "PUBLIC")                 \
    X(READ, "READ") X(REAL, "REAL") X(REFERENCES, "REFERENCES") X(RELATIVE, "RELATIVE")       \
    X(RESTRICT, "RESTRICT")                                                                   \
    X(REVOKE, "REVOKE") X(RIGHT, "RIGHT") X(ROLLBACK, "ROLLBACK") X(ROWS, "ROWS")             \
    X(SCHEMA, "SCHEMA") X(SCROLL, "SCROLL") X(SECOND, "SECOND") X(SECTION, "SECTION")         \
    X(SELECT, "SELECT") X(SESSION, "SESSION") X(SESSION_USER, "SESSION_USER") X(SET, "SET")   \
    X(SIZE, "SIZE") X(SMALLINT, "SMALLINT") X(SOME, "SOME") X(SPACE, "SPACE")                 \
    X(SQL, "SQL") X(SQLCODE, "SQLCODE") X(SQLERROR, "SQLERROR") X(SQLSTATE, "SQLSTATE")       \
    X(START, "START") X(SUBSTRING, "SUBSTRING") X(SUM, "SUM") X(SYSTEM_USER, "SYSTEM_USER")   \
    X(TABLE, "TABLE") X(TEMPORARY, "TEMPORARY") X(THEN, "THEN") X(TIME, "TIME")               \
    X(TIMESTAMP, "TIMESTAMP") X(TIMEZONE_HOUR, "TIMEZONE_HOUR")                               \
    X(TIMEZONE_MINUTE, "TIMEZONE_MINUTE") X(TO, "TO")                                         \
    X(TOP, "TOP") X(TRAILING, "TRAILING") X(TRANSACTION, "TRANSACTION")                       \
    X(TRANSLATE, "TRANSLATE") X(TRANSLATION, "TRANSLATION") X(TRIM, "TRIM") X(TRUE, "TRUE")   \
    X(UNION, "UNION") X(UNIQUE, "UNIQUE") X(UNKNOWN, "UNKNOWN") X(UPDATE, "UPDATE")           \
    X(UPPER, "UPPER") X(USAGE, "USAGE") X(USER, "USER") X(USING, "USING") X(VALUE, "VALUE")   \
    X(VALUES, "VALUES") X(VarChar, "VARCHAR") X(VARYING, "VARYING") X(VIEW, "VIEW")           \
    X(WHEN, "WHEN") X(WHENEVER, "WHENEVER") X(WHERE, "WHERE") X(WITH, "WITH") X(WORK, "WORK") \
    X(WRITE, "WRITE") X(YEAR, "YEAR") X(ZONE, "ZONE") X(PASSWORD, "PASSWORD")                 \
    X(BLOBBLOCKSIZE, "BLOBBLOCKSIZE") X(BLOBCOMPRESSIONMODE, "BLOBCOMPRESSIONMODE")           \
    X(BLOBCOMPRESSIONALGORITHM, "BLOBCOMPRESSIONALGORITHM")                                   \
    X(LAST_AUTOINC, "LASTAUTOINC") X(MODIFY, "MODIFY") X(NEW, "NEW") X(INDEX, "INDEX")        \
    X(NOCASE, "NOCASE") X(LTRIM, "LTRIM") X(RTRIM, "RTRIM") X(POS, "POS") X(LENGTH, "LENGTH") \
    X(SYSDATE, "SYSDATE") X(NOW, "NOW") X(TOBLOB, "TOBLOB") X(TODATE, "TODATE")               \
    X(TOSTRING, "TOSTRING") X(AUTOINDEXES, "AUTOINDEXES") X(NOAUTOINDEXES, "NOAUTOINDEXES")   \
    X(INCREMENT, "INCREMENT") X(LASTVALUE, "LASTVALUE") X(MAXVALUE, "MAXVALUE")               \
    X(MINVALUE, "MINVALUE") X(CYCLED, "CYCLED") X(NOMAXVALUE, "NOMAXVALUE")                   \
    X(NOMINVALUE, "NOMINVALUE") X(NOCYCLED, "NOCYCLED") X(INITIALVALUE, "INITIALVALUE")       \
    X(RENAME, "RENAME") X(QUARTER, "QUARTER") X(WEEKDAY, "WEEKDAY") X(DAYOFWEEK, "DAYOFWEEK") \
    X(DAYNAME, "DAYNAME") X(MONTHNAME, "MONTHNAME") X(MSECOND, "MSECOND")                     \
    X(ABS, "ABS") X(CEILING, "CEILING") X(CEIL, "CEIL") X(FLOOR, "FLOOR") X(MOD, "MOD")       \
    X(POWER, "POWER") X(POW, "POW") X(RANDOM, "RANDOM") X(RAND, "RAND") X(ROUND, "ROUND")     \
    X(SIGN, "SIGN") X(TRUNCATE, "TRUNCATE") X(TRUNC, "TRUNC") X(SHL, "SHL") X(SHR, "SHR")     \
    X(XOR, "XOR")

// One value per reserved word in the order of ACRSQLReservedWords; rwNone (288) is no word.
// The SQL lexer stores a word in a token as this ordinal.
enum TReservedWord : std::int32_t {
#define VOD_DECLARE_WORD(Name, Text) rw##Name,
    VOD_RESERVED_WORDS(VOD_DECLARE_WORD)
#undef VOD_DECLARE_WORD
    rwNone
};

// Text of each reserved word, indexed by TReservedWord (rwNone has no entry).
extern const std::array<std::string_view, rwNone> ACRSQLReservedWords;
