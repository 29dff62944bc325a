// A read-only dataset of `Rows` synthetic records computed from their number: "Id" (the
// row number, 1-based) and "Name" ("Row 000042"). It keeps nothing per row, so a grid test
// can open 100,000 rows at once, and it counts the records its cursor reads and the scroll
// events it fires, so a test sees what drawing costs.
#pragma once

#include <cstdio>
#include <cstring>

#include "DB.h"

namespace uitest {

// The base class drives the protected overrides. The cursor pos_ is 0 before the first row, 1 to
// rows_ on a row and rows_ + 1 after the last; a record is nothing but its row number, from which
// the fields are computed on demand.
class TRowNumberDataSet : public vcl::TDataSet {
public:
    explicit TRowNumberDataSet(int rows) : vcl::TDataSet(nullptr), rows_(rows) {
        // The order counts: Id becomes field number 1, which GetFieldData tests for, and Name the
        // other. Ten characters hold "Row " and six digits.
        FieldDefs().Add("Id", vcl::ftInteger);
        FieldDefs().Add("Name", vcl::ftString, 10);
        // The counter occupies the event itself, so a test that assigns its own AfterScroll stops
        // Scrolls from counting.
        AfterScroll = [this](vcl::TDataSet*) { ++Scrolls; };
    }
    ~TRowNumberDataSet() override {
        // Closing has to happen in this destructor, because the close calls overrides of this
        // class that are gone once the base destructor runs.
        Destroying();
        Close();
    }

    // Records read through GetRecord, and AfterScroll events, since the last reset.
    int Reads = 0;
    int Scrolls = 0;

    static std::string NameOf(int row) {
        char text[16];
        std::snprintf(text, sizeof text, "Row %06d", row);
        return text;
    }

protected:
    // Buffer: row number (int32) | bookmark flag (int32).
    char* AllocRecordBuffer() override { return new char[8](); }
    void FreeRecordBuffer(char*& buffer) override {
        delete[] buffer;
        buffer = nullptr;
    }
    // A bookmark is the row number itself, the first four bytes of the buffer.
    void GetBookmarkData(char* buffer, void* data) override { std::memcpy(data, buffer, 4); }
    void SetBookmarkData(char* buffer, const void* data) override { std::memcpy(buffer, data, 4); }
    vcl::TBookmarkFlag GetBookmarkFlag(char* buffer) override {
        std::int32_t flag;
        std::memcpy(&flag, buffer + 4, 4);
        return static_cast<vcl::TBookmarkFlag>(flag);
    }
    void SetBookmarkFlag(char* buffer, vcl::TBookmarkFlag value) override {
        const auto flag = static_cast<std::int32_t>(value);
        std::memcpy(buffer + 4, &flag, 4);
    }
    vcl::TGetResult GetRecord(char* buffer, vcl::TGetMode mode, bool) override {
        switch (mode) {
            case vcl::gmNext:
                // From 0 the first step gives row 1. On the last row the cursor stays where it is
                // and reports the end.
                if (pos_ >= rows_) return vcl::grEOF;
                if (++pos_ > rows_) return vcl::grEOF;
                break;
            case vcl::gmPrior:
                if (pos_ <= 1) {
                    pos_ = 0;
                    return vcl::grBOF;
                }
                --pos_;
                break;
            case vcl::gmCurrent:
                if (pos_ < 1) return vcl::grBOF;
                if (pos_ > rows_) return vcl::grEOF;
                break;
        }
        // Reached only when a row is delivered, so attempts that end in grBOF or grEOF do not
        // count as reads.
        ++Reads;
        const std::int32_t row = pos_;
        std::memcpy(buffer, &row, 4);
        SetBookmarkFlag(buffer, vcl::bfCurrent);
        return vcl::grOK;
    }
    int GetRecordSize() override { return 4; }
    void InternalAddRecord(char*, bool) override { vcl::DatabaseError("read-only", this); }
    void InternalClose() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        open_ = false;
    }
    void InternalDelete() override { vcl::DatabaseError("read-only", this); }
    void InternalFirst() override { pos_ = 0; }
    void InternalGotoBookmark(const void* bookmark) override {
        std::int32_t row;
        std::memcpy(&row, bookmark, 4);
        pos_ = row;
    }
    void InternalInitFieldDefs() override {}
    void InternalInitRecord(char* buffer) override { std::memset(buffer, 0, 4); }
    // One past the end, so that the following gmPrior steps back onto the last row.
    void InternalLast() override { pos_ = rows_ + 1; }
    void InternalOpen() override {
        // Default fields have to exist before they can be bound, and InternalClose undoes the two
        // steps in reverse.
        if (DefaultFields()) CreateFields();
        BindFields(true);
        SetBookmarkSize(4);
        pos_ = 0;
        open_ = true;
    }
    void InternalPost() override { vcl::DatabaseError("read-only", this); }
    // Works because a record buffer starts with the same four bytes as a bookmark.
    void InternalSetToRecord(char* buffer) override { InternalGotoBookmark(buffer); }
    bool IsCursorOpen() override { return open_; }
    bool GetCanModify() const override { return false; }
    int GetRecordCount() const override { return rows_; }
    int GetRecNo() const override {
        if (IsEmpty()) return -1;
        std::int32_t row;
        // Taken from the active buffer and not from pos_, which can stand on another row after the
        // dataset has filled several buffers for a grid.
        std::memcpy(&row, ActiveBuffer(), 4);
        return row;
    }

public:
    bool GetFieldData(vcl::TField* field, void* buffer) override {
        if (IsEmpty()) return false;
        std::int32_t row;
        std::memcpy(&row, ActiveBuffer(), 4);
        // A null buffer asks only whether there is a value, and a row that exists has one in both
        // fields.
        if (buffer == nullptr) return true;
        if (field->FieldNo() == 1) {
            std::memcpy(buffer, &row, 4);
        } else {
            const std::string name = NameOf(row);
            std::memcpy(buffer, name.c_str(), name.size() + 1);
        }
        return true;
    }

private:
    int rows_;
    int pos_ = 0;
    bool open_ = false;
};

}  // namespace uitest
