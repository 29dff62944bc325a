// Fills the table layer's foreign-key expression hook with the expression object's builders.
// See VODExpressionForeignKeys.h.
#include "VODExpressionForeignKeys.h"

#include <memory>

#include "VODBaseEngine.h"
#include "VODExpressionObject.h"

// Assigns two captureless builders to the shared VODForeignKeyExpressions hook; each makes a new
// expression object, prepares it for one kind of foreign-key search and hands it over as the base
// type. The hook must be filled before the table layer asks for a search. A second call assigns
// the same builders again.
void VODInstallForeignKeyExpressions() {
    // The expression object reads the definitions and cursors it is given, never changes them.
    VODForeignKeyExpressions.Check = [](TACRCursor& MasterCursor, TACRCursor& DetailCursor,
                                        const TACRConstraintDefForeignKeyAction& ForeignKeyDef,
                                        const TACRIndexDef& PrimaryIndex) -> std::unique_ptr<TACRExpression> {
        auto expression = std::make_unique<TACRSQLExpression>();
        // The master cursor comes first here, while ActionFilter takes the detail cursor first;
        // both have the same type, so a swap would still compile.
        expression->PrepareForeignKeyCheck(&MasterCursor, &DetailCursor,
                                           const_cast<TACRConstraintDefForeignKeyAction&>(ForeignKeyDef),
                                           const_cast<TACRIndexDef&>(PrimaryIndex));
        // Ownership moves to the caller.
        return expression;
    };
    VODForeignKeyExpressions.ActionFilter = [](TACRCursor& DetailCursor, TACRCursor& MasterCursor,
                                               const TACRConstraintDefForeignKeyAction& ActionDef,
                                               const TACRIndexDef& PrimaryIndex) -> std::unique_ptr<TACRExpression> {
        auto expression = std::make_unique<TACRSQLExpression>();
        expression->PrepareForeignKeyActionFilter(&DetailCursor, &MasterCursor,
                                                  const_cast<TACRConstraintDefForeignKeyAction&>(ActionDef),
                                                  const_cast<TACRIndexDef&>(PrimaryIndex));
        return expression;
    };
}
