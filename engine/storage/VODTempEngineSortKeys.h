// Sort words: the order key of a temporary table's record turned once into unsigned 64-bit
// words whose plain lexicographic order is the order TACRBTreeKeyRef::CompareKeys gives to
// the record's index key. Sorting then compares integers instead of running the engine's
// value comparison per pair.
//
// Invariants.
// - Only key parts whose order a word can carry exactly are taken: integers, dates, times,
//   date-times, logicals and the binary floating types (single, double, currency). Texts
//   (whose order is the collation's), extended numbers and bytes keep the general path.
// - A part gives one word, or two (a null word, then the value) where its values fill all
//   64 bits. Null is the smallest word of its part; a number that is no number (NaN) the
//   next, below every number; -0.0 and 0.0 give the same word; a descending part's words
//   are inverted, so its nulls come last as CompareKeys has them.
// - Equal words mean CompareKeys answers 0; the caller keeps insertion order for those.
#pragma once

#include <cstdint>
#include <vector>

#include "ACRBTree.h"

class TACRTemporarySortKeys {
public:
    // True when every part CompareKeys looks at has a type the words carry exactly.
    static bool Supports(const TACRBTreeKeyRef& KeyRef);

    // The word layout of KeyRef's compared parts; KeyRef must be supported.
    explicit TACRTemporarySortKeys(const TACRBTreeKeyRef& KeyRef);

    // Words per record.
    std::int32_t WordCount() const { return wordCount_; }
    // Writes the WordCount() words of the key of RecordBuffer (a record of the table whose
    // field definitions KeyRef was made from) to Words.
    void MakeWords(const std::uint8_t* RecordBuffer, std::uint64_t* Words) const;
    // Negative, 0 or positive: the lexicographic order of two records' words.
    std::int32_t CompareWords(const std::uint64_t* A, const std::uint64_t* B) const;

    // The record numbers 0 .. Count - 1 in the order of their words (Count x WordCount()
    // words, record n's at n x WordCount()), equal words in ascending record number. Takes
    // the words, so that they are freed as soon as the sort has its own copy.
    std::vector<std::int64_t> SortedOrder(std::vector<std::uint64_t> Words, std::int64_t Count) const;

private:
    struct Part {
        std::int32_t FieldNo;
        std::int32_t FieldOffset;
        TACRBaseFieldType FieldType;
        bool Descending;
    };
    std::vector<Part> parts_;
    std::int32_t wordCount_ = 0;
};
