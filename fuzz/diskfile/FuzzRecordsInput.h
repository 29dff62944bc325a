// What the record-page fuzzer and its seed writer share: the layout of a fuzz input. The
// fuzzer builds the same two small tables on a fresh database file for every input (4096-byte
// pages): table "T" of short rows with a fixed field and a varchar, one varchar value long
// enough for a chain of value pages, and table "L" whose rows are each a chain of pages. The
// input then damages the tables' pages (rows, small and large values, page maps):
//   triples of four bytes (page, offset low, offset high, value): the byte at `offset`
//   modulo the page size (header included) of the tables' page number `page` modulo their
//   page count is set to `value`.
// Bytes beyond the last whole triple are ignored.
#pragma once

#include <cstdint>

constexpr std::uint16_t kRecordsPageSize = 4096;
constexpr std::int32_t kRecordsShortRows = 40;
