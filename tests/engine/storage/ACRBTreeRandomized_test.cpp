// The randomized run over the memory page manager: 100,000 inserts and deletes with
// duplicates and nulls on (A ascending, B descending), and a run with three entries to a
// node; the tree is checked whole after every 1,000 operations, the forward walk must equal
// std::sort by the same comparator and the backward walk must agree.
#include <gtest/gtest.h>

#include "ACRBTreeTestTable.h"

using namespace btreetest;

namespace {

TEST(BTreeRandomized, InsertsAndDeletesKeepTheTreeSoundAndInOrder) { RunRandomized(false, 100, 100000, 4000, 3); }

// Three entries to a node: single-entry inner nodes and merges across parents are common.
TEST(BTreeRandomized, NarrowNodesKeepTheirSeparatorsInOrder) { RunRandomized(false, 1300, 20000, 600, 5); }

}  // namespace
