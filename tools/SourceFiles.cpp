// Readers of the public data files; see SourceFiles.h.
#include "SourceFiles.h"

#include <zlib.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Collation.h"
#include "SysUtils.h"

// Indexing creates the table's entry with zero counts on first use, so even a Count of 0 puts the
// table into Report. Repeated calls add up.
void Tally::Written(const std::string& Table, std::int64_t Count) { tables_[Table].Written += Count; }

// Counts are grouped by the exact text of Reason: two wordings of one reason become two lines in
// Report.
void Tally::LeftOut(const std::string& Table, const std::string& Reason, std::int64_t Count) {
    tables_[Table].LeftOut[Reason] += Count;
}

// Looks the table up with find, since indexing would insert an entry and cannot be used on a const
// object. A table never counted reads as 0.
std::int64_t Tally::WrittenOf(const std::string& Table) const {
    auto it = tables_.find(Table);
    return it == tables_.end() ? 0 : it->second.Written;
}

std::int64_t Tally::LeftOutOf(const std::string& Table, const std::string& Reason) const {
    auto it = tables_.find(Table);
    if (it == tables_.end()) return 0;
    auto reason = it->second.LeftOut.find(Reason);
    return reason == it->second.LeftOut.end() ? 0 : reason->second;
}

std::string Tally::Report() const {
    std::ostringstream out;
    for (const auto& [table, counts] : tables_) {
        out << table << ": " << counts.Written << " written\n";
        for (const auto& [reason, count] : counts.LeftOut) out << "  left out " << count << ": " << reason << "\n";
    }
    return out.str();
}

// Reads in chunks of 64 KiB and gathers characters in pending, which carries a line across a chunk
// boundary. Blank lines are kept, so indexes into the result match the file's line order:
// "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> ReadTextLines(const std::string& Path) {
    // gzread passes plain files through unchanged, so one reader serves both kinds.
    gzFile file = gzopen(Path.c_str(), "rb");
    if (!file) throw vcl::Exception("Cannot open data file " + Path + ": " + std::strerror(errno));
    std::vector<std::string> lines;
    std::string pending;
    char buffer[1 << 16];
    for (;;) {
        const int got = gzread(file, buffer, sizeof buffer);
        if (got < 0) {
            int code = 0;
            // The message is copied into a string before gzclose, because zlib's text belongs to
            // the open file and is gone once it is closed.
            const std::string message = gzerror(file, &code);
            gzclose(file);
            throw vcl::Exception("Cannot read data file " + Path + ": " + message);
        }
        if (got == 0) break;
        for (int i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                // The carriage return is looked for in pending rather than in buffer, so a CR LF
                // pair split between two chunks is still recognised.
                if (!pending.empty() && pending.back() == '\r') pending.pop_back();
                lines.push_back(std::move(pending));
                // A moved-from string has no guaranteed content, so it is emptied before the next
                // line is gathered.
                pending.clear();
            } else {
                pending.push_back(c);
            }
        }
    }
    gzclose(file);
    // Keeps a last line that has no newline. A file that does end in a newline gets no extra empty
    // line.
    if (!pending.empty()) lines.push_back(std::move(pending));
    return lines;
}

// A two-state scan of one line: inside quotes a comma is text, outside it ends the field. For
// example a,"b ""c"", d", gives three fields: a, then b "c", d, then an empty one. Blanks are
// kept, and a quoted field cannot run on to the next line because each call sees just one.
std::vector<std::string> SplitCsv(const std::string& Line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < Line.size(); ++i) {
        const char c = Line[i];
        if (quoted) {
            // A doubled quote stands for one quote character. This test must come before the one
            // for a single quote, which would otherwise close the field at the first of the pair.
            if (c == '"' && i + 1 < Line.size() && Line[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    // The last field has no comma after it. The result therefore has at least one field, and an
    // empty line gives one empty field.
    fields.push_back(std::move(field));
    return fields;
}

// Decodes each UTF-8 sequence to a code point and maps that to one byte. For é, the bytes C3 A9
// give 3 from the lead, then (3 << 6) | 0x29 = E9, which is also its cp1252 byte. What cannot be
// decoded or mapped becomes '?', so the function does not fail on bad text.
std::string Utf8ToCp1252(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    std::size_t i = 0;
    while (i < Text.size()) {
        const auto lead = static_cast<unsigned char>(Text[i]);
        std::uint32_t code = 0;
        int extra = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the text is rejected before any byte past it is read.
        bool valid = i + static_cast<std::size_t>(extra) < Text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(Text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            else code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Only the lead byte is consumed, so the bytes after it are examined afresh: C3 41
            // becomes "?A" and the A is not lost.
            out.push_back('?');
            ++i;
            continue;
        }
        i += 1 + static_cast<std::size_t>(extra);
        // Code points above FFFF must be caught before the cast, which would drop their high bits
        // and could yield an unrelated character. Such a four-byte sequence ends as a single '?'.
        const int byte = code <= 0xFFFF ? os::UnicodeToCp1252(static_cast<char16_t>(code)) : -1;
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}

std::string CutTo(const std::string& Text, std::size_t Size) { return Text.size() <= Size ? Text : Text.substr(0, Size); }

// Succeeds only when the whole text is one number: "12.5" passes, while "12.5x" and an empty text
// do not. Value is left untouched on failure, so callers keep whatever it held before.
bool ParseNumber(const std::string& Text, double& Value) {
    if (Text.empty()) return false;
    // Made once and kept for the life of the process. Parsing with it fixes the decimal point as
    // '.', where a program locale with a decimal comma would stop strtod at the point in "12.5".
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod_l(Text.c_str(), &end, cLocale);
    if (end != Text.c_str() + Text.size() || errno == ERANGE) return false;
    Value = parsed;
    return true;
}

namespace {

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string& Line) {
    std::vector<std::string> words;
    std::istringstream in(Line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// The FlightGear files open with "I" or "A", a version line with the licence, and end with
// "99": only the lines between are records.
bool IsFlightGearHeader(const std::string& Line, std::size_t Index) {
    // These tests are limited to the first three lines, so a later record that happens to contain
    // "Version" is still read.
    if (Index < 3 && (Line.empty() || Line == "I" || Line == "A" || Line.find("Version") != std::string::npos))
        return true;
    return Line == "99" || Line.find_first_not_of(" \t") == std::string::npos;
}

// Both ends of each range are allowed. A NaN, which strtod accepts as a number, fails the
// comparisons and is rejected.
bool ValidPosition(double Latitude, double Longitude) {
    return Latitude >= -90 && Latitude <= 90 && Longitude >= -180 && Longitude <= 180;
}

// Shared by the readers so that their rejected lines add up under one reason for each table.
const char* const kUnreadable = "unreadable line";

void ReadAirports(const std::string& Path, SourceData& Data, Tally& Counts) {
    const std::vector<std::string> lines = ReadTextLines(Path);
    // Starts at 1 to pass over the column headings. An empty file simply yields no rows.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const std::vector<std::string> f = SplitCsv(lines[i]);
        SourceAirport a;
        // The field count is tested first, since the later conditions index into f and rely on it
        // being exactly six.
        if (f.size() != 6 || !ParseNumber(f[4], a.Latitude) || !ParseNumber(f[5], a.Longitude) ||
            !ValidPosition(a.Latitude, a.Longitude)) {
            Counts.LeftOut("Nav2000", kUnreadable);
            continue;
        }
        a.Ident = f[0];
        a.Kind = f[1];
        a.Name = Utf8ToCp1252(f[2]);
        // Elevation is optional: a row without a readable one is kept and just flagged, unlike a
        // row without a position.
        a.HasElevation = ParseNumber(f[3], a.Elevation);
        Data.Airports.push_back(std::move(a));
    }
}

void ReadNavaids(const std::string& Path, SourceData& Data, Tally& Counts) {
    const std::vector<std::string> lines = ReadTextLines(Path);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const std::vector<std::string> f = SplitCsv(lines[i]);
        SourceNavaid n;
        if (f.size() != 20 || !ParseNumber(f[6], n.Latitude) || !ParseNumber(f[7], n.Longitude) ||
            !ValidPosition(n.Latitude, n.Longitude)) {
            Counts.LeftOut("Nav2000", kUnreadable);
            continue;
        }
        n.Ident = f[2];
        n.Name = Utf8ToCp1252(f[3]);
        n.Type = f[4];
        // A missing or unreadable frequency does not reject the row, and 0 marks it.
        if (!ParseNumber(f[5], n.FrequencyKhz)) n.FrequencyKhz = 0;
        n.HasElevation = ParseNumber(f[8], n.Elevation);
        n.IsoCountry = f[9];
        n.HasVariation = ParseNumber(f[16], n.VariationEast);
        n.AssociatedAirport = f[19];
        Data.Navaids.push_back(std::move(n));
    }
}

void ReadFixes(const std::string& Path, SourceData& Data, Tally& Counts) {
    const std::vector<std::string> lines = ReadTextLines(Path);
    // Starts at 0, unlike the CSV readers, because the header lines are recognised by their
    // content.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsFlightGearHeader(lines[i], i)) continue;
        const std::vector<std::string> w = Words(lines[i]);
        SourceFix fix;
        if (w.size() != 3 || !ParseNumber(w[0], fix.Latitude) || !ParseNumber(w[1], fix.Longitude) ||
            !ValidPosition(fix.Latitude, fix.Longitude)) {
            Counts.LeftOut("Nav2000", kUnreadable);
            continue;
        }
        fix.Ident = w[2];
        Data.Fixes.push_back(std::move(fix));
    }
}

void ReadNavDat(const std::string& Path, SourceData& Data, Tally& Counts) {
    const std::vector<std::string> lines = ReadTextLines(Path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsFlightGearHeader(lines[i], i)) continue;
        const std::vector<std::string> w = Words(lines[i]);
        if (w.empty()) continue;
        SourceNavDat n;
        double code = 0;
        // Nine words guarantee that w[7], the ident, and at least one word of the name exist.
        if (w.size() < 9 || !ParseNumber(w[0], code)) {
            Counts.LeftOut("Nav2000", kUnreadable);
            continue;
        }
        n.RowCode = static_cast<int>(code);
        // Rows of other kinds are skipped without being counted. The test comes before the
        // remaining numbers are parsed, so those rows are not reported as unreadable for holding
        // something else there.
        if (n.RowCode != 2 && n.RowCode != 3 && n.RowCode != 12 && n.RowCode != 13) continue;
        if (!ParseNumber(w[1], n.Latitude) || !ParseNumber(w[2], n.Longitude) || !ParseNumber(w[3], n.Elevation) ||
            !ParseNumber(w[4], n.Frequency) || !ParseNumber(w[6], n.VariationEast) ||
            !ValidPosition(n.Latitude, n.Longitude)) {
            Counts.LeftOut("Nav2000", kUnreadable);
            continue;
        }
        n.Ident = w[7];
        // Words split the name at blanks, so it is joined again from word 8 on, with one blank
        // between words whatever the spacing in the file.
        for (std::size_t k = 8; k < w.size(); ++k) n.Name += (k > 8 ? " " : "") + w[k];
        Data.NavDat.push_back(std::move(n));
    }
}

void ReadAirways(const std::string& Path, SourceData& Data, Tally& Counts) {
    const std::vector<std::string> lines = ReadTextLines(Path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsFlightGearHeader(lines[i], i)) continue;
        const std::vector<std::string> w = Words(lines[i]);
        SourceAirwaySegment s;
        // Both ends of the segment need a valid position; if either fails, the whole segment is
        // left out and counted under the airway table.
        if (w.size() < 10 || !ParseNumber(w[1], s.Latitude1) || !ParseNumber(w[2], s.Longitude1) ||
            !ParseNumber(w[4], s.Latitude2) || !ParseNumber(w[5], s.Longitude2) ||
            !ValidPosition(s.Latitude1, s.Longitude1) || !ValidPosition(s.Latitude2, s.Longitude2)) {
            Counts.LeftOut("Awy2000", kUnreadable);
            continue;
        }
        s.Ident1 = w[0];
        s.Ident2 = w[3];
        // A few names hold a blank ("MT E"), so the names are the rest of the line.
        for (std::size_t k = 9; k < w.size(); ++k) s.Names += (k > 9 ? " " : "") + w[k];
        Data.Airways.push_back(std::move(s));
    }
}

void ReadCountries(const std::string& Path, SourceData& Data, Tally& Counts) {
    const std::vector<std::string> lines = ReadTextLines(Path);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const std::vector<std::string> f = SplitCsv(lines[i]);
        // Three fields are enough, as later columns are not used. The code must be exactly two
        // characters long.
        if (f.size() < 3 || f[1].size() != 2) {
            Counts.LeftOut("CountryCodeName", kUnreadable);
            continue;
        }
        Data.Countries.push_back({f[1], Utf8ToCp1252(f[2])});
    }
}

}  // namespace

// The order is a contract with ReadSourceData, which picks each path by its position. A change
// here must be matched there.
std::vector<std::string> SourceFilePaths(const std::string& DataDir) {
    return {DataDir + "/flightgear/airports.csv.gz", DataDir + "/ourairports/navaids.csv",
            DataDir + "/flightgear/fix.dat.gz",      DataDir + "/flightgear/nav.dat.gz",
            DataDir + "/flightgear/awy.dat.gz",      DataDir + "/ourairports/countries.csv"};
}

// Each reader appends to its own list in data. If a file cannot be opened or read, the exception
// ends the whole load, while the counts already added to Counts remain.
SourceData ReadSourceData(const std::string& DataDir, Tally& Counts) {
    const std::vector<std::string> paths = SourceFilePaths(DataDir);
    SourceData data;
    ReadAirports(paths[0], data, Counts);
    ReadNavaids(paths[1], data, Counts);
    ReadFixes(paths[2], data, Counts);
    ReadNavDat(paths[3], data, Counts);
    ReadAirways(paths[4], data, Counts);
    ReadCountries(paths[5], data, Counts);
    return data;
}
