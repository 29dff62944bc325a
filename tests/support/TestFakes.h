// Bases for test fakes of the engine's abstract cursor and session. A fake derives from one
// of them and overrides only the operations its test really drives; every other operation
// fails the running test with the operation's name and then throws std::logic_error, so a
// code path that reaches an operation the fake does not model is reported instead of
// silently getting a made-up answer. Header-only. Only test programs that link
// engine_interfaces (or a library above it) may include this header; TestSupport.h does
// not, so the lower layers' test programs stay free of the engine interfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "RefusingFakes.h"
#include "VODCursor.h"
#include "VODSession.h"

namespace testfakes {

// Records a failure of the running test naming `operation`, then throws std::logic_error so
// the operation never returns a value the fake did not mean to give.
[[noreturn]] inline void FailUnused(const char* fake, const char* operation) {
    ADD_FAILURE() << fake << "::" << operation << " is not modelled by this test fake";
    throw std::logic_error(std::string(operation) + " is not used by these tests");
}

// Every refused operation of a fake fails the running test before it throws.
inline const bool kRefusalsFailTheTest = (fakes::RefusalHook = &FailUnused, true);

// A cursor whose every abstract operation fails the test. Derived fakes override what they
// drive; the base class's own (non-abstract) behaviour is left untouched.
class TUnusedCursor : public fakes::TRefusingCursor {
protected:
    // Fails the test for `operation`; for derived fakes that model only part of an operation.
    [[noreturn]] static void Unused(const char* operation) { FailUnused("cursor", operation); }
};

// A session whose every abstract operation fails the test. `Base` is the abstract session or
// a concrete-data subclass of it (for example the storage engines' database session), so
// fakes of either kind share the same stubs; TUnusedSession is the common case.
template <class Base = TACRBaseSession>
class TUnusedSessionOf : public fakes::TRefusingSessionOf<Base> {
protected:
    // Fails the test for `operation`.
    [[noreturn]] static void Unused(const char* operation) { FailUnused("session", operation); }
};

using TUnusedSession = TUnusedSessionOf<>;

// A cursor over record buffers laid out by real field definitions: the table's fields are
// built from a list of (name, type, size), their memory offsets computed, and the record
// buffer size set to match. It is an open, in-memory, non-temporary table; reading and
// writing fields of its record buffers goes through the base cursor. Nothing else is
// modelled.
class TBufferCursor : public TUnusedCursor {
public:
    struct Field {
        const char* Name;
        TACRAdvancedFieldType Type;
        std::int32_t Size;
    };

    // Defines `fields` in order; the cursor is open with RecordBufferSize set to the layout.
    explicit TBufferCursor(const std::vector<Field>& fields) {
        for (const Field& field : fields) {
            TACRFieldDef* def = FieldDefs.AddCreated();
            def->Name = field.Name;
            def->SetFieldDefDataType(field.Type, field.Size);
        }
        FieldDefs.RecalcFieldOffsets();
        RecordBufferSize = FieldDefs.GetMemoryRecordBufferSize();
        IsOpened = true;
    }

    bool IsTemporaryTable() override { return false; }
    bool IsMemoryTable() override { return true; }
};

}  // namespace testfakes
