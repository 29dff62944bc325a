#include "VODSQLProcessor.h"

#include <gtest/gtest.h>

namespace {

// An implementation that does what a real one does around the base parts: it parses on the
// first open and pushes parameter values into its statements before the base UpdateParams.
class TTestProcessor : public TACRSQLProcessor {
public:
    TTestProcessor() : TACRSQLProcessor(nullptr) {}
    TACRCursor* OpenQuery() override {
        TACRSQLProcessor::OpenQuery();
        NeedsParsing = false;
        RowsAffected = 3;
        return nullptr;
    }
    void UpdateParams() override {
        ++updates;
        TACRSQLProcessor::UpdateParams();
    }
    // Sets the parameter list to one integer parameter per value.
    void SetValues(std::initializer_list<std::int32_t> values) {
        Params->Clear();
        for (std::int32_t value : values) Params->AddCreated()->SetDataAsSignedInt32(value);
    }
    std::string KeyNow() const {
        std::string key;
        Params->GetValuesKey(key);
        return key;
    }
    int updates = 0;
};

TEST(SQLProcessor, StartsUnparsedWithAnEmptyParameterList) {
    TACRSQLProcessor processor(nullptr);
    EXPECT_TRUE(processor.NeedsParsing);
    EXPECT_FALSE(processor.ParamsChanged);
    EXPECT_TRUE(processor.SQLText.empty());
    ASSERT_NE(processor.Params, nullptr);
    EXPECT_EQ(processor.Params->GetCount(), 0);
    EXPECT_EQ(processor.Params->GetHashValue(), 0);
    processor.PrepareStatement("SELECT * FROM Nav2000");
    EXPECT_EQ(processor.SQLText, "SELECT * FROM Nav2000");
    processor.RowsAffected = 12;
    EXPECT_EQ(processor.OpenQuery(), nullptr);
    EXPECT_EQ(processor.RowsAffected, 0);
}

TEST(SQLProcessor, AQueryWithoutParametersNeverUpdatesThem) {
    TTestProcessor processor;
    for (int open = 0; open < 3; ++open) processor.OpenQuery();
    EXPECT_EQ(processor.updates, 0);
    EXPECT_FALSE(processor.ParamsChanged);
}

TEST(SQLProcessor, OnlyAChangedParameterValueUpdatesTheStatements) {
    TTestProcessor processor;
    struct Step {
        std::int32_t first, second;
        int updatesAfter;
        bool changed;
    };
    // First open: unparsed, so the values are only kept. Then equal values reuse the prepared
    // statements, a change of either value updates them once, and the same values again do
    // not.
    const Step steps[] = {{1111, 7, 0, false}, {1111, 7, 0, false}, {2222, 7, 1, true},
                          {2222, 7, 1, false}, {2222, 8, 2, true},  {1111, 7, 3, true}};
    for (const Step& step : steps) {
        processor.SetValues({step.first, step.second});
        processor.OpenQuery();
        EXPECT_EQ(processor.updates, step.updatesAfter) << step.first << "," << step.second;
        EXPECT_EQ(processor.ParamsChanged, step.changed) << step.first << "," << step.second;
        EXPECT_EQ(processor.ParamsKey, processor.KeyNow());
    }
}

// A null is another value than the value whose bytes it keeps, both ways.
TEST(SQLProcessor, ANullIsAChangedValue) {
    TTestProcessor processor;
    processor.SetValues({0});
    processor.OpenQuery();
    processor.Params->GetValue(0)->SetNull();
    processor.OpenQuery();
    EXPECT_EQ(processor.updates, 1);
    processor.Params->GetValue(0)->SetDataAsSignedInt32(0);
    processor.OpenQuery();
    EXPECT_EQ(processor.updates, 2);
}

TEST(SQLProcessor, AChangeWhileUnparsedIsOnlyRemembered) {
    TTestProcessor processor;
    processor.SetValues({5});
    processor.OpenQuery();
    processor.NeedsParsing = true;  // preparing failed; the next open parses again
    processor.SetValues({6});
    processor.TACRSQLProcessor::OpenQuery();
    EXPECT_EQ(processor.updates, 0);
    EXPECT_EQ(processor.ParamsKey, processor.KeyNow());
    processor.NeedsParsing = false;
    processor.ExecuteQuery();
    EXPECT_EQ(processor.updates, 0);
    EXPECT_EQ(processor.RowsAffected, 3);
}

}  // namespace
