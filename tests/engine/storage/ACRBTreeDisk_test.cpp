// The randomized runs of ACRBTreeRandomized_test over the disk page manager: nodes written to
// and read back from a database file with 4096-byte pages, each read checked.
#include <gtest/gtest.h>

#include "ACRBTreeTestTable.h"

using namespace btreetest;

namespace {

TEST(BTreeDisk, InsertsAndDeletesKeepTheTreeSoundAndInOrder) { RunRandomized(true, 100, 100000, 4000, 3); }

TEST(BTreeDisk, NarrowNodesKeepTheirSeparatorsInOrder) { RunRandomized(true, 1300, 10000, 600, 5); }

}  // namespace
