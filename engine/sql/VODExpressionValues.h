// Small value helpers that the expression node files share: logical results, the storage
// type of a declared type, casts that keep a null a null, and the raise of an unknown
// operator. Not part of the nodes' interface.
#pragma once

#include <cstdint>

#include "VODExpressionNodes.h"

// `value` := the logical `truth` (stored as 0xFFFF or 0).
void SetLogicalValue(TACRVariant& value, bool truth);
// The storage type of a declared type.
TACRBaseFieldType StorageType(TACRAdvancedFieldType type);
// Converts `value` to `type`; a null value only takes the type.
void CastValue(TACRVariant& value, TACRBaseFieldType type);
// Makes `value` a text (wide or not) that text can be appended to: a null becomes an empty
// text, another type is converted.
void MakeText(TACRVariant& value, bool wide);
// The declared size of a value built from all of `node`'s children (concatenation, MIN,
// MAX, CAST): the sum of the children's sizes, each counting 1024 when it has no positive
// size or when `storage` is a varchar type, so it is never smaller than the text it holds.
std::int32_t ConcatenationSize(TACRExprNode& node, TACRBaseFieldType storage);
// Hashing for an equality comparison of a `left` and a `right` operand that meet in
// `common` (GetCommonDataType). Whether values of the two types can be hashed there: texts
// of one width, or numbers whose conversion into the common type cannot fail (BLOBs,
// dates, logical and currency values cannot).
bool IsComparisonHashable(TACRBaseFieldType left, TACRBaseFieldType right, TACRBaseFieldType common);
// The hash of a non-null `value` of storage type `type`, the comparison's left operand when
// `leftOperand`, as the comparison sees it in `common`. Values that compare equal hash equal.
std::uint64_t ComparisonKeyHash(const TACRVariant& value, TACRBaseFieldType type, TACRBaseFieldType common,
                                bool leftOperand);
// `h` with `v` mixed in: the hash of several values.
std::uint64_t MixKeyHash(std::uint64_t h, std::uint64_t v);
// Raises `code` with "Unknown operator: '%s'" and the operator's display name.
[[noreturn]] void RaiseUnknownOperator(std::int32_t code, TACRDataOperator op);
