// The PPM coder behind the engine's fourth block compression algorithm: an order-n context
// model with secondary escape estimation, binary contexts with their own adaptive counters,
// a sub-allocator of 12-byte units inside one heap, a model restart when that heap is full,
// and a carry-less range coder.
//
// Every call codes one whole buffer with a fresh model and releases the model's heap before
// it returns, so nothing stays allocated between calls. The model lives in process-wide
// storage; a mutex lets one call at a time use it, so threads may call in any combination.
//
// Coded buffer: a 4-byte little-endian header word W = (order - 1) | ((memory MB - 1) << 4) |
// 0x6000 (the upper 20 bits carry the model variant, 6), then the range coder's output for all
// input bytes, the end of data (an escape through every context) and 4 flush bytes.
#pragma once

#include <cstdint>

// Header word of a coded buffer for Order (1..16) and MemoryMB (1..256).
std::uint32_t PPMHeaderWord(int Order, int MemoryMB);

// Codes InSize bytes of InBuf into OutBuf (OutCapacity bytes, owned by the caller) with a model
// of Order and a heap of MemoryMB megabytes. Returns the bytes written, header included; 0
// when Order or MemoryMB lies outside the header word's range or the output would pass
// OutCapacity. A heap the system refuses raises vcl::EOutOfMemory.
std::int32_t PPMCompressBuffer(const void* InBuf, std::int32_t InSize, void* OutBuf, std::int32_t OutCapacity,
                               int Order, int MemoryMB);

// Decodes InSize coded bytes into OutBuf (OutCapacity bytes, owned by the caller) until the end
// of data. Returns the bytes decoded; 0 when the input is shorter than the header word, the
// word names another variant, or the decoded data would pass OutCapacity. A byte wanted past
// InSize reads as -1, which fills the code register with ones, so damaged or cut data decodes
// to wrong bytes, never past a buffer. A heap the system refuses raises vcl::EOutOfMemory.
std::int32_t PPMDecompressBuffer(const void* InBuf, std::int32_t InSize, void* OutBuf, std::int32_t OutCapacity);

// Decodes like PPMDecompressBuffer into a heap block (malloc, owned by the caller) that grows
// with the output and never passes OutLimit bytes. Returns the bytes decoded with OutBuf set;
// 0 with OutBuf null for no output, damaged input or output that would pass OutLimit. A heap
// the system refuses raises vcl::EOutOfMemory.
std::int32_t PPMDecompressToHeap(const void* InBuf, std::int32_t InSize, std::int32_t OutLimit, void*& OutBuf);
