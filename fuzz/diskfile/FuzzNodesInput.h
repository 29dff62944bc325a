// What the B+-tree node fuzzer and its seed writer share: the layout of a fuzz input. The
// fuzzer builds the same small index for every input (fixed rows, 256-byte pages, so the
// tree is several levels deep) and the input then damages it:
//   byte 0      where the index is reopened: below kNodesOwnRoot the tree's own root page,
//               otherwise page number (byte 0 - kNodesOwnRoot - 2), so -2 .. 53: a free
//               number, a non-root node or no page at all;
//   then        triples (page, offset, value): the byte at `offset` of the tree's page
//               number `page` modulo the allocated page count is set to `value`.
// Bytes beyond the last whole triple are ignored.
#pragma once

#include <cstdint>

constexpr std::uint8_t kNodesOwnRoot = 200;
constexpr std::int32_t kNodesPageSize = 256;
constexpr std::int32_t kNodesRowCount = 300;
