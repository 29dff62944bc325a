/*
 * Checks the list of scan conditions: how one condition is copied, how entries are added and
 * deleted, and how comparisons travel from an expression to an index and back. The round trip
 * starts with an expression in the list, from which extraction takes the comparisons an index can
 * serve. Each one becomes an index condition plus an extracted entry that remembers its node, its
 * expression and its key buffer. Handing the entries back restores the nodes and releases the
 * buffers, which the tests confirm through the allocated size of MemoryManager. A fake expression
 * plays the expression's part, so no parser or real index is needed.
 */
#include "VODScanConditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODMemory.h"
#include "TestSupport.h"

using testsupport::Raised;

namespace {

// Comparison nodes of the fake expression below. The scan conditions only carry node
// pointers, so the fake's nodes travel as TACRExprNode pointers and are cast back.
struct TFakeNode {
    std::string Text;
};
// The result may be stored, compared and cast back, but not dereferenced, because no TACRExprNode
// exists at that address.
TACRExprNode* AsNode(TFakeNode* node) { return reinterpret_cast<TACRExprNode*>(node); }
TFakeNode* FromNode(TACRExprNode* node) { return reinterpret_cast<TFakeNode*>(node); }

// An expression that is a flat AND of comparisons; the comparisons whose text starts with
// "index:" are served by index 7. Extraction moves them out, as the real expression does.
class TFakeExpression : public TACRExpression {
public:
    explicit TFakeExpression(std::vector<std::string> comparisons) {
        for (auto& text : comparisons) nodes.push_back(new TFakeNode{std::move(text)});
    }
    // Deletes just the nodes held at this moment. Nodes that were extracted must be returned first
    // or they leak, and a node that was not made with new must be taken out of the vector
    // beforehand.
    ~TFakeExpression() override {
        for (TFakeNode* node : nodes) delete node;
    }

    // Splits the nodes into those that stay and those that move. With two "index:" comparisons out
    // of three, the list gains two conditions, Extracted gains two entries and one node remains.
    void ExtractIndexScanConditions(TACRIndexDefs* IndexDefs, TACRScanSearchConditionArray& Conditions,
                                    vcl::TList& Extracted) override {
        seenIndexDefs = IndexDefs;
        ++extractCalls;
        std::vector<TFakeNode*> kept;
        for (TFakeNode* node : nodes) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (node->Text.rfind("index:", 0) != 0) {
                kept.push_back(node);
                continue;
            }
            auto* entry = new TACRExtractedConditionInfo;
            // One allocation with two holders: the entry and the condition added below point to
            // the same buffer.
            entry->KeyBuffer = MemoryManager.AllocMem(16);
            entry->Node = AsNode(node);
            entry->Expression = this;
            TACRScanSearchCondition condition;
            condition.Condition = scEqual;
            condition.KeyBuffer = entry->KeyBuffer;
            condition.KeyFieldCount = 1;
            condition.IndexID = 7;
            Conditions.AddCondition(condition);
            Extracted.Add(entry);
        }
        // Replaced only after the loop, which is still iterating over the old vector. From here on
        // the moved nodes are reachable through their entries alone.
        nodes = kept;
        // An expression condition appended while extracting must not be visited in this run.
        if (appendExpressionWhileExtracting) Conditions.AddExpression(appendExpressionWhileExtracting);
    }
    // Appends at the end, so a returned comparison follows those that stayed, whatever its
    // original place.
    void AddNode(TACRExprNode* Node) override { nodes.push_back(FromNode(Node)); }

    std::string Text() const {
        std::string text;
        for (const TFakeNode* node : nodes) text += (text.empty() ? "" : " AND ") + node->Text;
        return text;
    }

    std::vector<TFakeNode*> nodes;
    int extractCalls = 0;
    TACRIndexDefs* seenIndexDefs = nullptr;
    // Not owned; null means extraction appends nothing.
    TACRExpression* appendExpressionWhileExtracting = nullptr;
};

TEST(ScanSearchCondition, StartsAsNoConditionAndAssignSharesBufferAndExpression) {
    TACRScanSearchCondition condition;
    EXPECT_EQ(condition.Condition, scNone);
    EXPECT_EQ(condition.KeyBuffer, nullptr);
    EXPECT_EQ(condition.IndexID, -1);
    EXPECT_EQ(condition.Expression, nullptr);

    TFakeExpression expression({});
    char key[4] = {};
    TACRScanSearchCondition source;
    source.Condition = scGreaterEqual;
    source.KeyBuffer = key;
    source.KeyFieldCount = 2;
    source.IndexID = 3;
    source.Expression = &expression;
    condition.Assign(source);
    EXPECT_EQ(condition.Condition, scGreaterEqual);
    EXPECT_EQ(condition.KeyBuffer, key);
    EXPECT_EQ(condition.KeyFieldCount, 2);
    EXPECT_EQ(condition.IndexID, 3);
    EXPECT_EQ(condition.Expression, &expression);
}

TEST(ScanSearchConditionArray, KeepsIndexAndExpressionConditionsAndRefusesEmptyOnes) {
    TACRScanSearchConditionArray conditions;
    TFakeExpression expression({});
    conditions.AddExpression(&expression);
    ASSERT_EQ(conditions.Count(), 1);
    EXPECT_EQ(conditions[0].Expression, &expression);
    EXPECT_EQ(conditions[0].Condition, scNone);
    EXPECT_EQ(conditions[0].IndexID, -1);
    EXPECT_EQ(conditions[0].KeyFieldCount, 0);

    TACRScanSearchCondition indexOnly;
    indexOnly.IndexID = 3;
    indexOnly.Condition = scLower;
    conditions.AddCondition(indexOnly);
    ASSERT_EQ(conditions.Count(), 2);
    EXPECT_EQ(conditions[1].IndexID, 3);
    EXPECT_EQ(conditions[1].Condition, scLower);
    // The list keeps its own copy, so the caller's condition may go out of scope.
    EXPECT_NE(&conditions[1], &indexOnly);

    // A condition with neither an index nor an expression is refused. The count in the message is
    // the one before the attempt, and the list stays at 2.
    const auto [code, message] = Raised([&] { conditions.AddCondition(TACRScanSearchCondition{}); });
    EXPECT_EQ(code, 10388);
    EXPECT_EQ(message.rfind("Invalid scan condition - indexID = -1, count = 2", 0), 0u) << message;
    EXPECT_EQ(conditions.Count(), 2);
}

TEST(ScanSearchConditionArray, DeleteMovesTheLaterConditionsDown) {
    TACRScanSearchConditionArray conditions;
    for (std::int32_t id : {10, 11, 12}) {
        TACRScanSearchCondition condition;
        condition.IndexID = id;
        conditions.AddCondition(condition);
    }
    conditions.Delete(1);
    ASSERT_EQ(conditions.Count(), 2);
    EXPECT_EQ(conditions[0].IndexID, 10);
    EXPECT_EQ(conditions[1].IndexID, 12);
    // After the deletion the valid positions are 0 and 1, so 2 is the first one past the end and
    // -1 lies just below the start.
    for (std::int32_t bad : {2, -1}) {
        const auto [code, message] = Raised([&] { conditions.Delete(bad); });
        EXPECT_EQ(code, 10413);
        EXPECT_EQ(message.rfind("Invalid item number - ItemNo = " + std::to_string(bad) + ", ItemCount = 2", 0), 0u)
            << message;
    }
}

TEST(ScanSearchConditionArray, ComparisonsGoToTheIndexAndComeBackWhole) {
    // Compared as a difference, since other code may already hold memory from the shared manager.
    const std::int64_t allocatedBefore = MemoryManager.GetAllocatedSize();
    TFakeExpression where({"index:Code = 'EDDF'", "Elev > 300", "index:Country = 'DE'"});
    TFakeExpression later({"Name LIKE 'F%'"});
    where.appendExpressionWhileExtracting = &later;
    TACRScanSearchConditionArray conditions;
    conditions.AddExpression(&where);
    auto* indexDefs = reinterpret_cast<TACRIndexDefs*>(&conditions);  // only passed through
    vcl::TList extracted;

    conditions.ExtractConditionsFromExpressions(indexDefs, extracted);
    EXPECT_EQ(where.extractCalls, 1);
    EXPECT_EQ(where.seenIndexDefs, indexDefs);
    EXPECT_EQ(later.extractCalls, 0);
    EXPECT_EQ(where.Text(), "Elev > 300");
    ASSERT_EQ(conditions.Count(), 4);  // the expression, two index conditions, the late one
    EXPECT_EQ(conditions[1].IndexID, 7);
    EXPECT_EQ(conditions[2].KeyFieldCount, 1);
    EXPECT_EQ(conditions[3].Expression, &later);
    ASSERT_EQ(extracted.Count(), 2);
    // Two extracted comparisons with a 16-byte key buffer each.
    EXPECT_EQ(MemoryManager.GetAllocatedSize() - allocatedBefore, 32);

    conditions.ReturnConditionsToExpressions(extracted);
    // The comparison that stayed comes first, then the returned ones in the order they were
    // extracted. The AND is the same condition in a different order.
    EXPECT_EQ(where.Text(), "Elev > 300 AND index:Code = 'EDDF' AND index:Country = 'DE'");
    EXPECT_EQ(MemoryManager.GetAllocatedSize(), allocatedBefore);
    // Returned slots are set to null, not removed, which is what makes a second call with the same
    // list harmless.
    ASSERT_EQ(extracted.Count(), 2);
    EXPECT_EQ(extracted[0], nullptr);
    EXPECT_EQ(extracted[1], nullptr);
    // Handing the same list back again finds nothing left to return.
    EXPECT_NO_THROW(conditions.ReturnConditionsToExpressions(extracted));
    EXPECT_EQ(where.nodes.size(), 3u);
}

TEST(ScanSearchConditionArray, AnIncompleteEntryIsRefusedByWhatItLacks) {
    TFakeExpression expression({});
    struct Case {
        // True means the second entry has that pointer; each case leaves out exactly one, and the
        // code tells which.
        bool expression, node, key;
        std::int32_t code;
    };
    for (const Case c : {Case{false, true, true, 20060}, Case{true, false, true, 20061}, Case{true, true, false, 20062}}) {
        TACRScanSearchConditionArray conditions;
        // These nodes live on the stack, so the expression's destructor must not find them.
        TFakeNode returned{"index:A = 1"}, incomplete{"index:B = 2"};
        TACRExtractedConditionInfo first{MemoryManager.AllocMem(8), AsNode(&returned), &expression};
        // Allocated with new because the call takes this entry over, while the broken one can stay
        // on the stack: it is refused and left in its slot.
        TACRExtractedConditionInfo* complete = new TACRExtractedConditionInfo(first);
        TACRExtractedConditionInfo broken{c.key ? MemoryManager.AllocMem(8) : nullptr, c.node ? AsNode(&incomplete) : nullptr,
                                          c.expression ? &expression : nullptr};
        vcl::TList list;
        list.Add(complete);
        list.Add(&broken);
        const auto [code, message] = Raised([&] { conditions.ReturnConditionsToExpressions(list); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message.rfind("Pointer is nil", 0), 0u) << message;
        // The complete entry before it went back; the broken one stays with its caller.
        EXPECT_EQ(list[0], nullptr);
        EXPECT_EQ(list[1], &broken);
        ASSERT_FALSE(expression.nodes.empty());
        EXPECT_EQ(expression.nodes.back(), &returned);
        // Without this the expression would delete a stack node when it is destroyed.
        expression.nodes.clear();
        // The refused entry's buffer was not released by the call, so the test frees it; in the
        // case without a key there is none.
        if (broken.KeyBuffer) MemoryManager.FreeAndNilMem(broken.KeyBuffer);
    }
}

}  // namespace
