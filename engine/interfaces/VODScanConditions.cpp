#include "VODScanConditions.h"

#include "VODConst.h"
#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODMemory.h"

void TACRScanSearchCondition::Assign(const TACRScanSearchCondition& Source) {
    Condition = Source.Condition;
    KeyBuffer = Source.KeyBuffer;
    KeyFieldCount = Source.KeyFieldCount;
    IndexID = Source.IndexID;
    Expression = Source.Expression;
}

void TACRScanSearchConditionArray::AddExpression(TACRExpression* Expression) {
    auto condition = std::make_unique<TACRScanSearchCondition>();
    condition->Expression = Expression;
    items_.push_back(std::move(condition));
}

void TACRScanSearchConditionArray::AddCondition(const TACRScanSearchCondition& Condition) {
    if (!Condition.Expression && Condition.IndexID == -1)
        throw EACRException(10388, ErrorLInvalidScanConditionIndexID, {Condition.IndexID, Count()});
    auto copy = std::make_unique<TACRScanSearchCondition>();
    copy->Assign(Condition);
    items_.push_back(std::move(copy));
}

void TACRScanSearchConditionArray::Delete(std::int32_t Index) {
    if (Index < 0 || Index >= Count())
        throw EACRException(10413, ErrorLInvalidItemNumberItemNo, {Index, Count()});
    items_.erase(items_.begin() + Index);
}

void TACRScanSearchConditionArray::ExtractConditionsFromExpressions(TACRIndexDefs* IndexDefs, vcl::TList& List) {
    // The expressions append to this array while they work: walk only what was there.
    const std::int32_t count = Count();
    for (std::int32_t i = 0; i < count; ++i)
        if (TACRExpression* expression = items_[static_cast<std::size_t>(i)]->Expression)
            expression->ExtractIndexScanConditions(IndexDefs, *this, List);
}

void TACRScanSearchConditionArray::ReturnConditionsToExpressions(vcl::TList& List) {
    for (int i = 0; i < List.Count(); ++i) {
        auto* entry = static_cast<TACRExtractedConditionInfo*>(List[i]);
        if (!entry) continue;
        if (!entry->Expression) throw EACRException(20060, ErrorLPointerIsNil);
        if (!entry->Node) throw EACRException(20061, ErrorLPointerIsNil);
        if (!entry->KeyBuffer) throw EACRException(20062, ErrorLPointerIsNil);
        entry->Expression->AddNode(entry->Node);
        MemoryManager.FreeAndNilMem(entry->KeyBuffer);
        delete entry;
        List.Put(i, nullptr);
    }
}
