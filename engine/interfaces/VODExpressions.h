// The SQL engine's expression object: a condition or value as a tree of nodes. Filters and
// index scans hand expressions around; the scan conditions ask an expression to give up the
// comparisons an index can serve, and later to take them back.
//
// This header holds the part of the expression that the layers around the SQL engine call.
#pragma once

#include <cstdint>

#include "Classes.h"

class TACRExprNode;
class TACRIndexDefs;
class TACRScanSearchConditionArray;

class TACRExpression : public vcl::TObject {
public:
    // Takes the comparisons of the root (the root itself, or each child of a root AND node)
    // that an index of IndexDefs can serve out of the expression: for each, the first
    // usable index gives a new index condition appended to Conditions through AddCondition,
    // and an entry (key buffer, comparison node, this expression) of type
    // TACRExtractedConditionInfo is appended to Extracted. A BETWEEN gives its two bounds
    // as two conditions of one entry. A node that cannot be found again
    // for removal raises 20059.
    virtual void ExtractIndexScanConditions(TACRIndexDefs* IndexDefs, TACRScanSearchConditionArray& Conditions,
                                            vcl::TList& Extracted) = 0;
    // Appends Node to the children of the root, or makes it the root when there is none.
    // The expression owns Node from now on.
    virtual void AddNode(TACRExprNode* Node) = 0;
    // Whether the expression can be proved never to hold before any record is read (an
    // equality of a text field with a longer text). False unless an expression knows better.
    virtual bool IsIncompatible() { return false; }
    // Binds the expression's fields to Buffer, a record buffer of the table they name; the
    // buffer stays the caller's. An expression without fields binds nothing.
    virtual void AssignCursorBuffer(std::uint8_t* Buffer) { (void)Buffer; }
    // The condition's verdict on the bound record; an expression that holds no test passes
    // every record.
    virtual bool GetResult() { return true; }
    // Whether the expression holds no test at all (every part was taken out for an index).
    virtual bool IsEmpty() const { return true; }
};
