// The data-changing statements INSERT, UPDATE and DELETE, and the one routine by which they
// store a typed value into a dataset field.
//
// INSERT writes through a short-lived table component, one row from a VALUES list or every
// row of a SELECT. UPDATE and DELETE rewrite their own tokens into a SELECT over the target
// table, run it with a live result (the table itself, filtered by its cursor) and then
// change or delete the rows that result shows: in one cursor call when nothing forbids it,
// row by row otherwise. Every dataset is reached through TACRAODataset.
//
// Invariants: a NULL value is stored as NULL; UPDATE computes every SET value of a row from
// the row as it was before any column is set; a statement with tokens it does not understand
// is refused before it changes anything.
#pragma once

#include "DB.h"
#include "VODVariant.h"

// Stores `value` into `field` of the record being edited or inserted. No value (null
// pointer): 30359 "Value is Null". A null value clears the field. Otherwise by the field's
// type: dates and times as a date-time, fixed bytes from the raw buffer (cut or zero-padded
// to the field's size), BLOBs written whole through a BLOB stream (memos take non-text
// values as their text), large integers as 64-bit, every other type as a Variant.
void SetVODVariantIntoField(const TACRVariant* value, vcl::TField* field);
