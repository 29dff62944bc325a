// BLOB values attached to record buffers while a cursor edits a record. A BLOB field's
// 8-byte place holds either the 6-byte reference of its stored value or, while the value is
// modified, a 32-bit handle of an in-memory value block; the 16-bit marker at the field's
// offset plus its disk size (6) tells them apart: 0x0F0F modified, 0xF0F0 not modified.
//
// A handle, not an address, stands in the record: a 64-bit address would run over the
// marker. Handles come from one process-wide registry that owns the blocks; a handle is
// never 0 and is not reused while its block lives. Value block: int32 block count, int64
// uncompressed size, then the compressed block stream.
#pragma once

#include <cstdint>
#include <vector>

#include "VODMetadata.h"

inline constexpr std::uint16_t VODBLOBModifiedMarker = 0x0F0F;
inline constexpr std::uint16_t VODBLOBNotModifiedMarker = 0xF0F0;
inline constexpr std::int32_t VODBLOBValueHeadSize = 12;

class TACRBLOBValueRegistry {
public:
    // Takes Block over; returns its handle (never 0).
    static std::uint32_t Register(std::vector<std::uint8_t> Block);
    // The block of Handle; an unknown handle raises 10112.
    static std::vector<std::uint8_t>& Find(std::uint32_t Handle);
    // Frees the block (wiped first when an encrypted database is in use); an unknown handle
    // raises 10118.
    static void Release(std::uint32_t Handle);
    // Blocks alive (for leak checks).
    static std::size_t Count();
};

// Whether the BLOB field Def of RecordBuffer holds a modified in-memory value.
bool IsBLOBModified(const std::uint8_t* RecordBuffer, const TACRFieldDef& Def);
void SetBLOBModified(bool Modified, std::uint8_t* RecordBuffer, const TACRFieldDef& Def);
// The handle in the field's place (meaningful only while modified).
std::uint32_t VODGetBLOBHandle(const std::uint8_t* RecordBuffer, const TACRFieldDef& Def);
// Attaches Block as the field's modified value: a modified old value is released first,
// the null bit of FieldNo is cleared.
void VODSetBLOBValueInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo, const TACRFieldDef& Def,
                                   std::vector<std::uint8_t> Block);
// Puts a stored value's 6-byte reference into the field, marked not modified (a modified
// old value is released first).
void VODSetBLOBReferenceInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo, const TACRFieldDef& Def,
                                       const void* Reference);
// Releases a modified value of the field (nothing for a stored reference) and makes it null.
void VODClearBLOBFieldInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo, const TACRFieldDef& Def);
