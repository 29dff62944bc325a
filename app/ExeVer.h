// The version component: the texts of the running program's version table (company,
// description, file version ...) and the four parts of its file version. Both programs
// read it for the about box, the splash and the version code of the update check.
//
// The table is generated at build time (ExeVersionTable.h); the component reads it afresh
// at every call and can be pointed at another table (the updater's, a test's).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Field name and text, in the order of the table.
using TVersionTable = std::vector<std::pair<std::string, std::string>>;

// Copies the text of `Field` of `Table` into `Buffer` (at most `Size` - 1 characters and a
// terminating zero) when a buffer is given, and packs the text's numbers into `Packed` when
// asked: the pieces between "." or "," read as C integers ("%i"), the low byte of each
// shifted in from the right, up to four, missing ones zero; a piece that is no number ends
// the packing. Answers the length of the field's text, 0 when there is no such field.
std::int32_t GetFileVersionField(const TVersionTable& Table, const std::string& Field, char* Buffer,
                                 std::int32_t Size, std::uint32_t* Packed);

class TExeVersion {
public:
    // Reads the program's own generated table.
    TExeVersion();
    explicit TExeVersion(const TVersionTable& Table) : table_(&Table) {}

    std::string GetCompanyName() const { return Field("CompanyName"); }
    std::string GetFileDescription() const { return Field("FileDescription"); }
    std::string GetFileVersion() const { return Field("FileVersion"); }
    std::string GetInternalName() const { return Field("InternalName"); }
    std::string GetLegalCopyright() const { return Field("LegalCopyright"); }
    std::string GetLegalTrademarks() const { return Field("LegalTrademarks"); }
    std::string GetOriginalFilename() const { return Field("OriginalFilename"); }
    std::string GetProductName() const { return Field("ProductName"); }
    std::string GetProductVersion() const { return Field("ProductVersion"); }
    std::string GetComments() const { return Field("Comments"); }

    // The file version up to and including its first "." ("4." of 4.1.0.123); empty
    // without a point. Callers drop or keep the point themselves.
    std::string GetMajorVersion() const;
    // The second, third and fourth pieces between points (empty pieces skipped); empty
    // when there are fewer.
    std::string GetMinorVersion() const { return Piece(1); }
    std::string GetRelease() const { return Piece(2); }
    std::string GetBuild() const { return Piece(3); }

private:
    // The field read through a buffer of 260 characters, blanks and control characters
    // trimmed at both ends.
    std::string Field(const std::string& Name) const;
    std::string Piece(std::size_t Index) const;

    const TVersionTable* table_;
};
