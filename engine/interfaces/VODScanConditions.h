// The conditions with which a table is scanned. Each is either an index range condition (a
// bound on the leading fields of one index, held in a key record buffer) or a whole
// expression still to be tested record by record. Before a scan the array lets every
// expression it carries give up the comparisons an index can serve, turning them into index
// conditions; after the scan they are handed back, so the expressions are whole again.
//
// Ownership: the array owns its conditions; a condition shares its key buffer and expression
// with whoever made them. An extracted-comparison entry owns its key buffer (from
// MemoryManager) until ReturnConditionsToExpressions frees it with the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Classes.h"

class TACRExpression;
class TACRExprNode;
class TACRIndexDefs;

enum TACRSearchCondition : std::uint8_t {
    scNone = 0,
    scEqual = 1,
    scLower = 2,
    scGreater = 3,
    scLowerEqual = 4,
    scGreaterEqual = 5,
};

class TACRScanSearchCondition : public vcl::TObject {
public:
    // No key buffer, IndexID -1, no expression.
    TACRScanSearchCondition() = default;
    // Copies all five fields; key buffer and expression are then shared.
    void Assign(const TACRScanSearchCondition& Source);

    TACRSearchCondition Condition = scNone;
    void* KeyBuffer = nullptr;
    // The leading index fields of KeyBuffer that take part.
    std::int32_t KeyFieldCount = 0;
    // The object id of the index to scan; -1 for none (an expression condition).
    std::int32_t IndexID = -1;
    TACRExpression* Expression = nullptr;
};

// One comparison taken out of an expression for an index scan: the key buffer made for it,
// the comparison node and the expression it came from. Made with new by the expression,
// released by ReturnConditionsToExpressions.
struct TACRExtractedConditionInfo {
    void* KeyBuffer = nullptr;
    TACRExprNode* Node = nullptr;
    TACRExpression* Expression = nullptr;
};

class TACRScanSearchConditionArray : public vcl::TObject {
public:
    TACRScanSearchConditionArray() = default;
    TACRScanSearchConditionArray(const TACRScanSearchConditionArray&) = delete;
    TACRScanSearchConditionArray& operator=(const TACRScanSearchConditionArray&) = delete;

    // Appends an expression condition: Expression, scNone, no key buffer, KeyFieldCount 0,
    // IndexID -1.
    void AddExpression(TACRExpression* Expression);
    // Appends a copy of Condition. One with neither an expression nor an index raises 10388
    // "Invalid scan condition - indexID = %d, count = %d" and appends nothing.
    void AddCondition(const TACRScanSearchCondition& Condition);
    // Frees condition Index; the later ones move down. Index outside 0..Count-1 raises 10413
    // "Invalid item number - ItemNo = %d, ItemCount = %d".
    void Delete(std::int32_t Index);

    // Asks the expression of every expression condition present at the start, in order, to
    // extract its index conditions into this array and its entries into List.
    void ExtractConditionsFromExpressions(TACRIndexDefs* IndexDefs, vcl::TList& List);
    // Hands every entry of List back, in order: the node to its expression (AddNode), then
    // frees the key buffer and the entry and clears the entry's slot in List, so the list
    // never holds a released entry; cleared slots are passed over. An entry without
    // expression, node or key buffer raises 20060, 20061 or 20062 "Pointer is nil" and is
    // left in its slot; the entries before it are already returned.
    void ReturnConditionsToExpressions(vcl::TList& List);

    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    TACRScanSearchCondition& operator[](std::int32_t Index) { return *items_.at(static_cast<std::size_t>(Index)); }
    const TACRScanSearchCondition& operator[](std::int32_t Index) const {
        return *items_.at(static_cast<std::size_t>(Index));
    }

private:
    std::vector<std::unique_ptr<TACRScanSearchCondition>> items_;
};
