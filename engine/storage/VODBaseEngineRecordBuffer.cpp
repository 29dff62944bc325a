// The registry of in-memory BLOB value blocks and the record-buffer marker helpers. See
// VODBaseEngineRecordBuffer.h.
#include "VODBaseEngineRecordBuffer.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Lock guards both Blocks and Next; every registry method takes it before touching either.
struct TRegistry {
    std::mutex Lock;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> Blocks;
    std::uint32_t Next = 1;
};

// The function-local static is built on the first call, and the language makes that safe when
// several threads arrive at once.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// The marker is copied bytewise because its offset need not be aligned: with MemoryOffset 13 and
// DiskSize 6 it occupies bytes 19 and 20.
std::uint16_t MarkerOf(const std::uint8_t* RecordBuffer, const TACRFieldDef& Def) {
    std::uint16_t marker;
    std::memcpy(&marker, RecordBuffer + Def.MemoryOffset + Def.DiskSize, 2);
    return marker;
}

// A set bit means null. FieldNo 10 lands in byte 1, bit 2 (mask 0x04); the other seven bits keep
// their fields' state.
void SetNull(std::uint8_t* RecordBuffer, std::int32_t FieldNo, bool Null) {
    std::uint8_t& b = RecordBuffer[FieldNo / 8];
    b = static_cast<std::uint8_t>(Null ? b | (1 << (FieldNo % 8)) : b & ~(1 << (FieldNo % 8)));
}

}  // namespace

std::uint32_t TACRBLOBValueRegistry::Register(std::vector<std::uint8_t> Block) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    // Skip 0 and handles still in use after the counter wrapped.
    while (r.Next == 0 || r.Blocks.count(r.Next)) ++r.Next;
    // After handle 0xFFFFFFFF the counter wraps to 0, which the loop above steps over on the next
    // call.
    const std::uint32_t handle = r.Next++;
    r.Blocks.emplace(handle, std::move(Block));
    return handle;
}

// The lock covers the lookup only. The returned reference survives other blocks being added or
// removed, since an unordered_map does not move its elements, but ends with the Release of Handle.
std::vector<std::uint8_t>& TACRBLOBValueRegistry::Find(std::uint32_t Handle) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Blocks.find(Handle);
    if (it == r.Blocks.end()) throw EACRException(10112, "Nil pointer occured");
    return it->second;
}

void TACRBLOBValueRegistry::Release(std::uint32_t Handle) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Blocks.find(Handle);
    if (it == r.Blocks.end()) throw EACRException(10118, "Nil pointer occured");
    if (VOD_ENCRYPTED_DB_USED) {
        // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
        // stores just before the erase.
        volatile std::uint8_t* p = it->second.data();
        for (std::size_t i = 0; i < it->second.size(); ++i) p[i] = 0;
    }
    r.Blocks.erase(it);
}

std::size_t TACRBLOBValueRegistry::Count() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    return r.Blocks.size();
}

// Every marker value other than 0x0F0F, zero included, counts as not modified.
bool IsBLOBModified(const std::uint8_t* RecordBuffer, const TACRFieldDef& Def) {
    return MarkerOf(RecordBuffer, Def) == VODBLOBModifiedMarker;
}

void SetBLOBModified(bool Modified, std::uint8_t* RecordBuffer, const TACRFieldDef& Def) {
    const std::uint16_t marker = Modified ? VODBLOBModifiedMarker : VODBLOBNotModifiedMarker;
    std::memcpy(RecordBuffer + Def.MemoryOffset + Def.DiskSize, &marker, 2);
}

std::uint32_t VODGetBLOBHandle(const std::uint8_t* RecordBuffer, const TACRFieldDef& Def) {
    std::uint32_t handle;
    std::memcpy(&handle, RecordBuffer + Def.MemoryOffset, 4);
    return handle;
}

void VODSetBLOBValueInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo, const TACRFieldDef& Def,
                                   std::vector<std::uint8_t> Block) {
    // Must come before the new handle is written: the old handle sits in the same bytes, and once
    // overwritten its block could no longer be released. If Register then throws, the field is
    // left null.
    VODClearBLOBFieldInRecordBuffer(RecordBuffer, FieldNo, Def);
    const std::uint32_t handle = TACRBLOBValueRegistry::Register(std::move(Block));
    std::memset(RecordBuffer + Def.MemoryOffset, 0, static_cast<std::size_t>(Def.DiskSize));
    std::memcpy(RecordBuffer + Def.MemoryOffset, &handle, 4);
    SetBLOBModified(true, RecordBuffer, Def);
    SetNull(RecordBuffer, FieldNo, false);
}

void VODSetBLOBReferenceInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo, const TACRFieldDef& Def,
                                       const void* Reference) {
    VODClearBLOBFieldInRecordBuffer(RecordBuffer, FieldNo, Def);
    std::memcpy(RecordBuffer + Def.MemoryOffset, Reference, 6);
    SetBLOBModified(false, RecordBuffer, Def);
    SetNull(RecordBuffer, FieldNo, false);
}

// The null bit is tested first, so a null field's marker and handle bytes are ignored, whatever
// they hold.
void VODClearBLOBFieldInRecordBuffer(std::uint8_t* RecordBuffer, std::int32_t FieldNo, const TACRFieldDef& Def) {
    const bool isNull = (RecordBuffer[FieldNo / 8] >> (FieldNo % 8)) & 1;
    if (!isNull && IsBLOBModified(RecordBuffer, Def)) {
        TACRBLOBValueRegistry::Release(VODGetBLOBHandle(RecordBuffer, Def));
        // Without this reset, a later clear of the field with its null bit off would release the
        // same handle again and raise 10118.
        SetBLOBModified(false, RecordBuffer, Def);
    }
    SetNull(RecordBuffer, FieldNo, true);
}
