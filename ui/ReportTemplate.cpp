// The template reader; see ReportTemplate.h. A small JSON reader of its own keeps the line of
// every value, so each fault names its line; it refuses nesting deeper than any template
// needs, so a hostile file cannot exhaust the stack.
#include "ReportTemplate.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Collation.h"
#include "Files.h"

namespace ui {

namespace {

// ---- JSON ----

struct JsonMember;

// One node of the parsed tree. Only the field that matches type carries a meaning; the others keep
// their defaults, so code must test type before it reads boolean, number, text, items or members.
// A null and a false both leave boolean false and differ only in type.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    // Lines count from 1, so 0 marks a value that the reader did not produce.
    int line = 0;
    bool boolean = false;
    double number = 0;
    std::string text;  // Windows-1252
    std::vector<JsonValue> items;
    // JsonMember is only declared at this point, because each of the two types contains the other.
    // std::vector accepts an incomplete element type as long as it is completed before the vector
    // is used, so JsonMember must be defined before any code touches members. A vector also keeps
    // the keys in file order, so the first offending key is the one reported.
    std::vector<JsonMember> members;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// A syntax fault at a line.
struct JsonError {
    int line;
    std::string reason;
};

// Recursive descent over one text: Value reads any value and calls itself for the contents of
// objects and arrays, while String and Number read the leaves. All of them share the position p_
// and the line counter line_, and each leaves p_ just after what it consumed. A fault throws
// JsonError and abandons the whole read, so one reader serves one document.
class JsonReader {
public:
    // Keeps a reference, not a copy: the text must outlive the reader, and a temporary string must
    // not be passed.
    explicit JsonReader(const std::string& text) : s_(text) {}

    JsonValue ReadDocument() {
        // Editors on Windows open UTF-8 files with a byte-order mark.
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) p_ = 3;
        // Value skips the blanks before itself, but the ones after the last brace need the second
        // call, or a final newline would count as trailing text.
        Blank();
        JsonValue value = Value(0);
        Blank();
        if (p_ != s_.size()) Fail("text after the end of the template");
        return value;
    }

    // Whether the top-level object carried "format": "orvale-report" before the reader
    // stopped: the file is one of ours even when a later part is broken.
    bool SawOurFormat() const { return sawFormat_; }

private:
    // The root is depth 0, so a value at depth 32 is still read and one at depth 33 is refused. An
    // array at depth 32 can therefore only be empty.
    static constexpr int kMaxDepth = 32;
    const std::string& s_;
    std::size_t p_ = 0;
    int line_ = 1;
    // Stays true once set, even when ReadDocument throws later; ParseReportTemplate asks for it
    // after catching the error.
    bool sawFormat_ = false;

    // Reports the line the reader has reached, so a caller that wants an earlier line must set
    // line_ first. Being noreturn, it may also end a function that has to return a value, as in
    // Value and Hex4's last branch.
    [[noreturn]] void Fail(const std::string& reason) { throw JsonError{line_, reason}; }

    // The one place that counts newlines. That is enough because String refuses raw line breaks
    // and a number or word cannot contain one; code that steps over a newline anywhere else would
    // shift every later line number.
    void Blank() {
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == '\n') ++line_;
            else if (c != ' ' && c != '\t' && c != '\r') return;
            ++p_;
        }
    }

    // Consumes c only if it is the very next character and skips no blanks, which Number relies
    // on: "1 .5" must not be joined into one number.
    bool Take(char c) {
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // The what text goes straight into the message after "expected", so it is worded to be read by
    // the author of the template.
    void Expect(char c, const char* what) {
        Blank();
        if (!Take(c)) Fail(std::string("expected ") + what);
    }

    JsonValue Value(int depth) {
        if (depth > kMaxDepth) Fail("nested too deeply");
        Blank();
        JsonValue v;
        // Taken after the blanks, so an object or array that spans many lines carries the line of
        // its opening bracket.
        v.line = line_;
        if (p_ >= s_.size()) Fail("unexpected end of the file");
        const char c = s_[p_];
        if (c == '{') {
            ++p_;
            v.type = JsonValue::Type::Object;
            Blank();
            // An empty object is accepted only here. After a comma the loop insists on another
            // key, so {"a": 1,} is a fault; arrays treat a trailing comma the same way, since
            // Value then finds "]" where a value must start.
            if (Take('}')) return v;
            for (;;) {
                Blank();
                if (p_ >= s_.size() || s_[p_] != '"') Fail("expected a key in quotes");
                const int keyLine = line_;
                std::string key = String();
                Expect(':', "\":\" after a key");
                JsonValue member = Value(depth + 1);
                member.line = member.line ? member.line : keyLine;
                // Depth 0 restricts the marker to the root object, so a nested "format" does not
                // count. It is noted as soon as the pair is read: when the marker comes first, a
                // fault further down gets a message with its line, but when the fault comes before
                // it, the file is reported as not being a template at all.
                if (depth == 0 && key == "format" && member.type == JsonValue::Type::String &&
                    member.text == "orvale-report")
                    sawFormat_ = true;
                for (const auto& [known, ignored] : v.members)
                    if (known == key) {
                        // By now the reader has passed the value, which may span several lines, so
                        // the counter is put back to the line of the repeated key. Refusing
                        // duplicates also means TemplateBuilder::Find, which returns the first
                        // match, can never hide a second one.
                        line_ = keyLine;
                        Fail("key \"" + key + "\" given twice");
                    }
                v.members.push_back({std::move(key), std::move(member)});
                Blank();
                if (Take('}')) return v;
                if (!Take(',')) Fail("expected \",\" or \"}\"");
            }
        }
        if (c == '[') {
            ++p_;
            v.type = JsonValue::Type::Array;
            Blank();
            if (Take(']')) return v;
            for (;;) {
                v.items.push_back(Value(depth + 1));
                Blank();
                if (Take(']')) return v;
                if (!Take(',')) Fail("expected \",\" or \"]\"");
            }
        }
        if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = String();
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.type = JsonValue::Type::Number;
            v.number = Number();
            return v;
        }
        // The words are matched as prefixes. For "truex" the word is taken and the stray "x" then
        // fails in the caller, which expects a comma, a closing bracket or the end of the text.
        // Near the end of the text compare sees fewer characters and simply does not match.
        for (const auto& [word, type, value] : {std::tuple{"true", JsonValue::Type::Bool, true},
                                                std::tuple{"false", JsonValue::Type::Bool, false},
                                                std::tuple{"null", JsonValue::Type::Null, false}}) {
            const std::size_t n = std::char_traits<char>::length(word);
            if (s_.compare(p_, n, word) == 0) {
                p_ += n;
                v.type = type;
                v.boolean = value;
                return v;
            }
        }
        Fail("expected a value");
    }

    // Walks over the number first to check its shape and find its end, then converts exactly that
    // slice. At least one digit is required before the point, after it and in the exponent, so
    // "-", "1." and "2e" are all malformed.
    double Number() {
        const std::size_t start = p_;
        Take('-');
        auto digits = [&] {
            const std::size_t from = p_;
            while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
            if (p_ == from) Fail("malformed number");
        };
        digits();
        if (Take('.')) digits();
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            ++p_;
            // The exponent takes one sign at most: "-" is tried only when there was no "+", so
            // "1e+-3" fails for want of a digit.
            if (!Take('+')) Take('-');
            digits();
        }
        // The C locale's reading, whatever the process locale says.
        std::istringstream in(s_.substr(start, p_ - start));
        // With a locale that uses a decimal comma, "12.5" would otherwise stop at the point and be
        // read as 12.
        in.imbue(std::locale::classic());
        double value = 0;
        in >> value;
        if (!std::isfinite(value)) Fail("number out of range");
        return value;
    }

    // Reads exactly four hex digits, most significant first, shifting the earlier ones up by four
    // bits each time: "20AC" becomes 0x20AC, the euro sign. The caller has already consumed the
    // backslash and the "u".
    unsigned Hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ >= s_.size()) Fail("unexpected end of the file in a text");
            const char h = s_[p_++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') code |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= unsigned(h - 'A' + 10);
            else Fail("malformed \\u escape");
        }
        return code;
    }

    // One code point as Windows-1252; a character it cannot hold is a fault of the template.
    void Put(std::string& out, std::uint32_t code) {
        // The conversion takes a 16-bit character, so anything above 0xFFFF is turned away before
        // the cast could cut it down to some other character. A negative result means there is no
        // Windows-1252 byte for it.
        const int byte = code <= 0xFFFF ? os::UnicodeToCp1252(static_cast<char16_t>(code)) : -1;
        if (byte < 0) Fail("a character the printed text cannot hold (Windows-1252)");
        out += static_cast<char>(byte);
    }

    // Reads a key or a text value and returns it in Windows-1252, with p_ just past the closing
    // quote. The caller must have checked that p_ stands on the opening quote, because it is
    // skipped without a look.
    std::string String() {
        ++p_;  // the opening quote
        std::string out;
        for (;;) {
            if (p_ >= s_.size()) Fail("unexpected end of the file in a text");
            // Unsigned matters here: where char is signed, every byte from 0x80 up would be
            // negative and be refused below as a control character.
            const unsigned char c = static_cast<unsigned char>(s_[p_]);
            if (c == '"') {
                ++p_;
                return out;
            }
            if (c < 0x20) Fail("a line break or control character inside a text");
            if (c == '\\') {
                ++p_;
                if (p_ >= s_.size()) Fail("unexpected end of the file in a text");
                const char e = s_[p_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': Put(out, Hex4()); break;
                    default: Fail("unknown escape in a text");
                }
                continue;
            }
            // ASCII has the same codes in Windows-1252, so these bytes are copied without
            // conversion.
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++p_;
                continue;
            }
            // UTF-8: two or three bytes reach every character Windows-1252 holds.
            std::uint32_t code = 0;
            // The lead byte gives the number of continuation bytes and the top bits of the code;
            // each continuation byte adds six more. For the euro sign, E2 82 AC: E2 leaves 2 with
            // two bytes to follow, 82 makes it 0x82 and AC makes it 0x20AC. Four-byte sequences
            // are decoded too, so that an emoji is reported as a character the text cannot hold
            // and not as a broken encoding.
            int more = 0;
            if ((c & 0xE0) == 0xC0) code = c & 0x1F, more = 1;
            else if ((c & 0xF0) == 0xE0) code = c & 0x0F, more = 2;
            else if ((c & 0xF8) == 0xF0) code = c & 0x07, more = 3;
            else Fail("the file is not UTF-8 text");
            ++p_;
            for (int i = 0; i < more; ++i) {
                if (p_ >= s_.size() || (static_cast<unsigned char>(s_[p_]) & 0xC0) != 0x80)
                    Fail("the file is not UTF-8 text");
                code = (code << 6) | (static_cast<unsigned char>(s_[p_++]) & 0x3F);
            }
            Put(out, code);
        }
    }
};

// ---- the template's structure ----

class TemplateBuilder {
public:
    // Turns the tree from JsonReader into a TReportTemplate and stops at the first fault with an
    // EReportTemplateError. Only references to the path and the schema are kept, so both must
    // outlive the builder; ParseReportTemplate uses it as a temporary within one statement. Every
    // object goes through Keys first, which confirms its type and rejects unknown names, and only
    // then are its values looked up.
    TemplateBuilder(const std::string& path, const TReportSchema& schema) : path_(path), schema_(schema) {}

    TReportTemplate Build(const JsonValue& root) {
        TReportTemplate t;
        t.Path = path_;
        // "format" is permitted but not examined again, since ParseReportTemplate has already
        // insisted on the marker.
        Keys(root, {"format", "version", "page", "bands"});
        const JsonValue& version = Required(root, "version");
        if (version.type != JsonValue::Type::Number || version.number != 1)
            Fail(version.line, "version " + Shown(version) + " is not supported (this program reads version 1)");
        // The page must be complete before the bands: Band and Element measure themselves against
        // the content width and height held in t.
        Page(Required(root, "page"), t);
        const JsonValue& bands = Required(root, "bands");
        if (bands.type != JsonValue::Type::Array) Fail(bands.line, "\"bands\" must be a list");
        for (const JsonValue& band : bands.items) t.Bands.push_back(Band(band, t));
        return t;
    }

    [[noreturn]] void Fail(int line, const std::string& reason) const {
        throw EReportTemplateError(path_ + ", line " + std::to_string(line) + ": " + reason);
    }

private:
    const std::string& path_;
    const TReportSchema& schema_;

    // Gives the wording for the version message: the number 2 reads "version 2 is not supported",
    // the text "1" is shown in its quotes to reveal the wrong type, and anything else reads
    // "version of this kind". The classic locale keeps a decimal point and adds no digit grouping.
    static std::string Shown(const JsonValue& v) {
        if (v.type == JsonValue::Type::Number) {
            std::ostringstream out;
            out.imbue(std::locale::classic());
            out << v.number;
            return out.str();
        }
        if (v.type == JsonValue::Type::String) return "\"" + v.text + "\"";
        return "of this kind";
    }

    void Keys(const JsonValue& object, std::initializer_list<const char*> known) const {
        if (object.type != JsonValue::Type::Object) Fail(object.line, "expected an object in braces");
        for (const auto& [key, value] : object.members) {
            bool found = false;
            for (const char* k : known) found = found || key == k;
            // A member stores no line for its key, so the line of its value is used.
            if (!found) Fail(value.line, "unknown key \"" + key + "\"");
        }
    }

    // Null means the key is absent; a key present with the value null still returns a node, which
    // then fails the type check of whoever reads it. The pointer leads into the tree and lives as
    // long as the object does.
    static const JsonValue* Find(const JsonValue& object, const char* key) {
        for (const auto& [name, value] : object.members)
            if (name == key) return &value;
        return nullptr;
    }

    // An absent key has no line of its own, so the fault names the line where the enclosing object
    // opens.
    const JsonValue& Required(const JsonValue& object, const char* key) const {
        const JsonValue* v = Find(object, key);
        if (!v) Fail(object.line, std::string("missing key \"") + key + "\"");
        return *v;
    }

    // A length in millimetres as 0.1 mm, within what a page can hold.
    int Millimetres(const JsonValue& v, const char* key, double low = 0) const {
        if (v.type != JsonValue::Type::Number) Fail(v.line, std::string("\"") + key + "\" must be a number of millimetres");
        // Both limits are inclusive and in millimetres, before scaling. Checking here also keeps
        // the rounded result at 20000 or less, so it fits an int and later sums of two lengths
        // cannot overflow.
        if (v.number < low || v.number > 2000) Fail(v.line, std::string("\"") + key + "\" is out of range");
        // Rounds to the nearest tenth: 12.34 mm becomes 123, and 0.04 mm becomes 0.
        return static_cast<int>(std::lround(v.number * 10));
    }

    // The fallback is in tenths of a millimetre already, unlike the value in the file. It stands
    // in only for an absent key; a key with a wrong value is still a fault.
    int OptionalMillimetres(const JsonValue& object, const char* key, int fallback) const {
        const JsonValue* v = Find(object, key);
        return v ? Millimetres(*v, key) : fallback;
    }

    std::string Text(const JsonValue& v, const char* key) const {
        if (v.type != JsonValue::Type::String) Fail(v.line, std::string("\"") + key + "\" must be a text in quotes");
        return v.text;
    }

    void Page(const JsonValue& page, TReportTemplate& t) const {
        Keys(page, {"size", "width", "height", "orientation", "margins"});
        if (const JsonValue* size = Find(page, "size")) {
            const std::string name = Text(*size, "size");
            if (name == "A4") t.PageWidth = 2100, t.PageHeight = 2970;
            else if (name == "Letter") t.PageWidth = 2159, t.PageHeight = 2794;
            else if (name == "Legal") t.PageWidth = 2159, t.PageHeight = 3556;
            else if (name == "A5") t.PageWidth = 1480, t.PageHeight = 2100;
            else Fail(size->line, "unknown page size \"" + name + "\" (A4, A5, Letter or Legal)");
            if (Find(page, "width") || Find(page, "height")) Fail(size->line, "give \"size\" or \"width\" and \"height\", not both");
        } else {
            // A page side must be at least 50 mm, whereas other lengths may be 0.
            t.PageWidth = Millimetres(Required(page, "width"), "width", 50);
            t.PageHeight = Millimetres(Required(page, "height"), "height", 50);
        }
        if (const JsonValue* orientation = Find(page, "orientation")) {
            const std::string name = Text(*orientation, "orientation");
            // Swaps whatever was set above, explicit measures included: A4 becomes 2970 by 2100,
            // and a width of 100 with a height of 200 becomes 2000 by 1000. It comes before the
            // margins, so these apply to the sides of the page as turned.
            if (name == "landscape") std::swap(t.PageWidth, t.PageHeight);
            else if (name != "portrait") Fail(orientation->line, "orientation must be \"portrait\" or \"landscape\"");
        }
        if (const JsonValue* margins = Find(page, "margins")) {
            Keys(*margins, {"left", "top", "right", "bottom"});
            // Each side not named keeps the value t already holds, so a template may change a
            // single margin.
            t.MarginLeft = OptionalMillimetres(*margins, "left", t.MarginLeft);
            t.MarginTop = OptionalMillimetres(*margins, "top", t.MarginTop);
            t.MarginRight = OptionalMillimetres(*margins, "right", t.MarginRight);
            t.MarginBottom = OptionalMillimetres(*margins, "bottom", t.MarginBottom);
            // Compares tenths of a millimetre, so 100 is 10 mm. Margins that together exceed the
            // page give a negative content size and are caught here as well.
            if (t.ContentWidth() < 100 || t.ContentHeight() < 100)
                Fail(margins->line, "the margins leave less than 1 cm of the page");
        }
    }

    void CheckTable(int line, const std::string& table) const {
        if (!schema_.Tables.count(table)) Fail(line, "unknown table \"" + table + "\"");
    }

    // "Table.Column" split and checked against the schema.
    void FieldName(const JsonValue& v, TReportElement& e) const {
        const std::string name = Text(v, "field");
        // Splits at the first dot: "FlightPlan.Code" gives the table FlightPlan and the column
        // Code. Further dots stay in the column name, which the schema then has to know. The table
        // is checked first so that the message names the part that is wrong.
        const auto dot = name.find('.');
        if (dot == std::string::npos) Fail(v.line, "a field is named \"Table.Column\", not \"" + name + "\"");
        e.Table = name.substr(0, dot);
        e.Column = name.substr(dot + 1);
        CheckTable(v.line, e.Table);
        if (!schema_.HasColumn(e.Table, e.Column)) Fail(v.line, "unknown column \"" + name + "\"");
    }

    // Expects t to have its page and margins already. The kind is settled first, since it decides
    // whether "table" is required (detail) or refused (all other kinds), and the height is set
    // before the elements, because Element checks each one against it.
    TReportBand Band(const JsonValue& v, const TReportTemplate& t) const {
        Keys(v, {"type", "table", "height", "elements"});
        TReportBand band;
        band.Line = v.line;
        const JsonValue& type = Required(v, "type");
        const std::string kind = Text(type, "type");
        static const std::map<std::string, TBandKind> kinds = {
            {"title", TBandKind::Title},   {"pageHeader", TBandKind::PageHeader},
            {"pageFooter", TBandKind::PageFooter}, {"columnHeader", TBandKind::ColumnHeader},
            {"detail", TBandKind::Detail}, {"summary", TBandKind::Summary}};
        const auto found = kinds.find(kind);
        if (found == kinds.end())
            Fail(type.line, "unknown band type \"" + kind + "\" (title, pageHeader, pageFooter, columnHeader, detail, summary)");
        band.Kind = found->second;
        if (const JsonValue* table = Find(v, "table")) {
            if (band.Kind != TBandKind::Detail) Fail(table->line, "only a detail band repeats over a table");
            band.Table = Text(*table, "table");
            CheckTable(table->line, band.Table);
        } else if (band.Kind == TBandKind::Detail) {
            Fail(v.line, "a detail band names its \"table\"");
        }
        band.Height = Millimetres(Required(v, "height"), "height");
        if (band.Height > t.ContentHeight()) Fail(Required(v, "height").line, "the band is taller than the page");
        if (const JsonValue* elements = Find(v, "elements")) {
            if (elements->type != JsonValue::Type::Array) Fail(elements->line, "\"elements\" must be a list");
            for (const JsonValue& element : elements->items) band.Elements.push_back(Element(element, band, t));
        }
        return band;
    }

    // Checks in three stages: which keys the kind may have, then the place within the content
    // width and the band, then the values of the kind itself. Optional keys that are absent leave
    // the defaults of TReportElement in place.
    TReportElement Element(const JsonValue& v, const TReportBand& band, const TReportTemplate& t) const {
        // Catches names that no element has, such as a misspelling; the check against the allowed
        // set further down catches real keys used on the wrong kind. Two passes allow two
        // different messages. A new key has to be added to both lists.
        Keys(v, {"type", "x", "y", "width", "height", "text", "field", "table", "file", "font", "align", "decimals",
                 "thickness"});
        TReportElement e;
        e.Line = v.line;
        const JsonValue& type = Required(v, "type");
        static const std::map<std::string, TElementKind> kinds = {
            {"text", TElementKind::Text}, {"field", TElementKind::Field}, {"memo", TElementKind::Memo},
            {"line", TElementKind::Line}, {"box", TElementKind::Box},     {"image", TElementKind::Image},
            {"page", TElementKind::Page}, {"pages", TElementKind::Pages}, {"date", TElementKind::Date},
            {"sum", TElementKind::Sum},   {"count", TElementKind::Count}};
        const std::string kind = Text(type, "type");
        const auto found = kinds.find(kind);
        if (found == kinds.end()) Fail(type.line, "unknown element type \"" + kind + "\"");
        e.Kind = found->second;

        // Which keys each kind takes beyond the box; any other is a fault.
        std::set<std::string> allowed = {"type", "x", "y", "width", "height"};
        // Every kind but line, box and image is printed as text and so takes a font and an
        // alignment, page numbers, dates, sums and counts included.
        const bool textual = e.Kind != TElementKind::Line && e.Kind != TElementKind::Box && e.Kind != TElementKind::Image;
        if (textual) allowed.insert({"font", "align"});
        switch (e.Kind) {
            case TElementKind::Text: allowed.insert("text"); break;
            case TElementKind::Field: allowed.insert({"field", "decimals"}); break;
            case TElementKind::Memo: allowed.insert("field"); break;
            case TElementKind::Sum: allowed.insert({"field", "decimals"}); break;
            case TElementKind::Count: allowed.insert("table"); break;
            case TElementKind::Line:
            case TElementKind::Box: allowed.insert("thickness"); break;
            case TElementKind::Image: allowed.insert("file"); break;
            default: break;
        }
        // After this loop the later lookups need no test of the kind: "decimals" can be present
        // only on a field or a sum, and "thickness" only on a line or a box.
        for (const auto& [key, value] : v.members)
            if (!allowed.count(key)) Fail(value.line, "key \"" + key + "\" does not belong to a " + kind + " element");

        e.X = Millimetres(Required(v, "x"), "x");
        e.Y = Millimetres(Required(v, "y"), "y");
        e.Width = OptionalMillimetres(v, "width", 0);
        e.Height = OptionalMillimetres(v, "height", 0);
        // A line may leave out either measure, which then counts as 0, as a purely horizontal or
        // vertical one needs. For the other kinds Required is called just for its fault, since the
        // values were read above; an explicit 0 passes.
        if (e.Kind != TElementKind::Line) {
            Required(v, "width");
            Required(v, "height");
        }
        // X counts from the left margin and Y from the top of the band, both in tenths of a
        // millimetre. An element may end exactly on the edge: on A4 with 10 mm margins the content
        // is 1900 wide, so x 170 with width 20 fits and width 20.1 does not.
        if (e.X + e.Width > t.ContentWidth()) Fail(v.line, "element off the page (right of the margin)");
        if (e.Y + e.Height > band.Height) Fail(v.line, "element off its band (below the band's height)");

        if (const JsonValue* text = Find(v, "text")) e.Text = Text(*text, "text");
        else if (e.Kind == TElementKind::Text) Required(v, "text");
        if (e.Kind == TElementKind::Field || e.Kind == TElementKind::Memo || e.Kind == TElementKind::Sum)
            FieldName(Required(v, "field"), e);
        if (e.Kind == TElementKind::Count) {
            const JsonValue& table = Required(v, "table");
            e.Table = Text(table, "table");
            CheckTable(table.line, e.Table);
        }
        if (e.Kind == TElementKind::Image) Image(Required(v, "file"), e);
        if (const JsonValue* decimals = Find(v, "decimals")) {
            // Comparing with the floor refuses fractions such as 2.5, so the cast below loses
            // nothing.
            if (decimals->type != JsonValue::Type::Number || decimals->number < 0 || decimals->number > 6 ||
                decimals->number != std::floor(decimals->number))
                Fail(decimals->line, "\"decimals\" must be a whole number from 0 to 6");
            e.Decimals = static_cast<int>(decimals->number);
        }
        if (const JsonValue* thickness = Find(v, "thickness")) {
            e.Thickness = Millimetres(*thickness, "thickness");
            // Tenths again: the limit is 5 mm, much tighter than the 2000 mm that Millimetres lets
            // through.
            if (e.Thickness > 50) Fail(thickness->line, "\"thickness\" is out of range");
        }
        if (const JsonValue* align = Find(v, "align")) {
            const std::string name = Text(*align, "align");
            if (name == "left") e.Align = TAlign::Left;
            else if (name == "center") e.Align = TAlign::Center;
            else if (name == "right") e.Align = TAlign::Right;
            else Fail(align->line, "align must be \"left\", \"center\" or \"right\"");
        }
        if (const JsonValue* font = Find(v, "font")) Font(*font, e.Font);
        return e;
    }

    // Changes only the attributes the template names; the rest of font keeps what the caller
    // passed in, here the defaults of a new element.
    void Font(const JsonValue& v, TReportFont& font) const {
        Keys(v, {"family", "size", "bold", "italic"});
        if (const JsonValue* family = Find(v, "family")) font.Family = Text(*family, "family");
        if (const JsonValue* size = Find(v, "size")) {
            if (size->type != JsonValue::Type::Number || size->number < 4 || size->number > 72)
                Fail(size->line, "a font size is a number of points from 4 to 72");
            font.Size = size->number;
        }
        // Pairs each key with the address of the flag it sets, so both share one check. Only true
        // and false are accepted, not 0 or 1.
        for (const auto& [key, flag] : {std::pair{"bold", &font.Bold}, std::pair{"italic", &font.Italic}})
            if (const JsonValue* b = Find(v, key)) {
                if (b->type != JsonValue::Type::Bool) Fail(b->line, std::string("\"") + key + "\" must be true or false");
                *flag = b->boolean;
            }
    }

    // Images sit beside the template: a plain file name, no folder, nothing that climbs out.
    void Image(const JsonValue& v, TReportElement& e) const {
        const std::string name = Text(v, "file");
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name == "." || name == "..")
            Fail(v.line, "an image is a file beside the template, named without a folder");
        // Puts the template's own folder in front of the name, slash included: a template at
        // "reports/plan.json" with the image "logo.bmp" gives "reports/logo.bmp". A path without a
        // slash leaves the name alone. Whether the image exists is not looked at here.
        const auto slash = path_.find_last_of('/');
        e.Image = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + name;
    }
};

}  // namespace

// Matches both names exactly, case included. An unknown table gives false, the same as an unknown
// column, which is why FieldName calls CheckTable beforehand to tell the two apart.
bool TReportSchema::HasColumn(const std::string& table, const std::string& column) const {
    const auto found = Tables.find(table);
    if (found == Tables.end()) return false;
    for (const std::string& c : found->second)
        if (c == column) return true;
    return false;
}

// The tables and columns that a template may name. The schema is built on the first call and the
// same object is returned from then on, so callers may hold the reference. A name taken out or
// respelled here makes every template that uses it fail to load.
const TReportSchema& ResultTablesSchema() {
    static const TReportSchema schema = [] {
        TReportSchema s;
        s.Tables["FlightPlan"] = {"Nr",  "Airway", "Country", "Code",    "Morse", "Name",  "Latitude", "Longitude",
                                  "NMi", "NMa",    "TT",      "WD",      "WV",    "TH",    "Var",      "MH",
                                  "MT",  "TAS",    "GS",      "Ti",      "TiHr",  "TiMin", "Ta",       "TaHr",
                                  "TaMin", "FF",   "FUELi",   "FUELa",   "MinFUEL", "Alt", "Tr",       "TrHr",
                                  "TrMin", "DLatitude", "DLongitude", "MOCA", "MORA"};
        s.Tables["Fuel"] = {"Unit",         "HoldingTime",    "Alternate1Time", "Alternate2Time",  "TripTime",
                            "MinTime",      "T/OTime",        "ExtraTime",      "RouteReserveTime", "HoldingFuel",
                            "Alternate1Fuel", "Alternate2Fuel", "TripFuel",      "RouteReserveFuel", "MinFuel",
                            "T/OFuel",      "ExtraFuel"};
        // The number is appended to each name, giving Code1, Name1 and so on to End5: nine columns
        // for each of five, 45 in all.
        auto& xtra = s.Tables["XtraAlt"];
        for (int n = 1; n <= 5; ++n)
            for (const char* c : {"Code", "Name", "Dist", "MT", "Time", "Fuel", "Alt", "MinReq", "End"})
                xtra.push_back(c + std::to_string(n));
        s.Tables["Weights"] = {"Unit",    "ArmUnit", "BOW",     "BOWArm",   "Load",     "ZFW",     "ZFWArm",
                               "TOFW",    "TOW",     "TOWArm",  "TFW",      "FuelArm",  "LDGW",    "LDGWArm",
                               "UL",      "MaxZFW",  "MaxFW",   "MaxTOW",   "MaxLDGW",  "DiffZFW", "DiffFW",
                               "DiffTOW", "DiffLDGW", "LimitedBy", "Stations", "StationsWeight", "StationsArm"};
        auto& mainAlt = s.Tables["MainAlt"];
        // Same pattern with the suffixes 1 and 2, so 26 columns from Code1 to Alt2.
        for (int k = 1; k <= 2; ++k)
            for (const char* c : {"Code", "Name", "Latitude", "Longitude", "Dist", "TT", "TH", "Var", "MH", "MT", "Time",
                                  "Fuel", "Alt"})
                mainAlt.push_back(c + std::to_string(k));
        auto& wind = s.Tables["WindCorr"];
        // This one starts at 0 and includes 8: nine groups of three, from WC0 to Fuel8.
        for (int j = 0; j <= 8; ++j)
            for (const char* c : {"WC", "Time", "Fuel"}) wind.push_back(c + std::to_string(j));
        s.Tables["Miscellaneous"] = {"Overfuel", "AircraftName", "AircraftMake", "AircraftModel",
                                     "AircraftRemark", "FlightplanName", "Departure", "Destination",
                                     "FL", "WD", "WV", "SpecialField"};
        s.Tables["SelAircraftStations"] = {"Station", "Arm", "Weight"};
        s.Tables["SelAircraftEnvelope"] = {"Arm", "Weight"};
        s.Tables["Ats"] = {"AircraftID", "TypeOfAircraft", "WakeTurbulenceCat", "Equipment",
                           "AircraftColorAndMarkings", "DepartureAerodrome", "Route", "DestinationAerodrome",
                           "TotalEETHr", "TotalEETMin", "Alt1Aerodrome", "Alt2Aerodrome", "CruisingSpeed", "Level",
                           "EnduranceHr", "EnduranceMin", "EmergencyRadio", "EmergencyRadioUHF",
                           "EmergencyRadioVHF", "EmergencyRadioELBA", "SurvivalEquipment",
                           "SurvivalEquipmentPolar", "SurvivalEquipmentDesert", "SurvivalEquipmentMaritime",
                           "SurvivalEquipmentJungle", "SurvivalEquipmentMountain", "Jackets", "JacketsLight",
                           "JacketsFloures", "JacketsUHF", "JacketsVHF", "Dinghies", "DinghiesCover", "Remarks",
                           "FlightRules", "TypeOfFlight", "Number", "DateOfFlight", "Time", "PersonsOnBoard",
                           "DinghiesNumber", "DinghiesCapacity", "DinghiesColour", "RemarksText", "PIC",
                           "PICAddress", "FiledBy", "PhoneNr", "OtherInformation"};
        auto& weather = s.Tables["Weather"];
        // Each prefix is a column by itself and also the stem of three more: From, From_Metar,
        // From_TAFFC and From_TAFFT, which makes 16 columns in total.
        for (const std::string p : {"From", "To", "Alt1", "Alt2"})
            weather.insert(weather.end(), {p, p + "_Metar", p + "_TAFFC", p + "_TAFFT"});
        s.Tables["WeatherXAlt"] = {"Airport", "Metar", "TAFFC", "TAFFT"};
        // Written as "Table.Column", and each entry is also listed under Tables. HasColumn does
        // not consult this set, so a template may name these columns like any other.
        s.Optional = {"WindCorr.WC0", "WindCorr.Time0", "WindCorr.Fuel0", "WindCorr.WC8", "WindCorr.Time8",
                      "WindCorr.Fuel8", "FlightPlan.MOCA", "FlightPlan.MORA"};
        return s;
    }();
    return schema;
}

// Two stages: the reader checks the syntax and builds the tree, then TemplateBuilder checks the
// meaning against the schema. Every failure leaves as EReportTemplateError, with JsonError
// translated here so that it does not escape. The path is not opened; it serves the messages and
// the folder of the images.
TReportTemplate ParseReportTemplate(const std::string& text, const std::string& path, const TReportSchema& schema) {
    const std::string notOurs = path + "\nis not a report template of this program.";
    JsonReader reader(text);
    JsonValue root;
    try {
        root = reader.ReadDocument();
    } catch (const JsonError& error) {
        // Without the marker a syntax fault means little to the user, as the file may be of any
        // kind, so the line is given only for files known to be templates.
        if (!reader.SawOurFormat()) throw EReportTemplateError(notOurs);
        throw EReportTemplateError(path + ", line " + std::to_string(error.line) + ": " + error.reason);
    }
    // The text may be valid JSON and still lack the marker, for example when the root is a list or
    // "format" has another value.
    if (!reader.SawOurFormat()) throw EReportTemplateError(notOurs);
    return TemplateBuilder(path, schema).Build(root);
}

TReportTemplate ReadReportTemplate(const std::string& path, const TReportSchema& schema) {
    std::ifstream in(os::Utf8FileName(path), std::ios::binary);
    std::error_code error;
    // On some systems a directory can be opened as a stream, so it is ruled out separately. The
    // error_code overload keeps a failed query from throwing a different exception type.
    if (!in || std::filesystem::is_directory(os::Utf8FileName(path), error))
        throw EReportTemplateError(path + " not found!");
    // No template is anywhere near this size; a larger file is not one of ours.
    constexpr std::streamsize kLargest = 4 << 20;
    // One byte more than the limit is asked for, so a file of exactly 4 MiB (4194304 bytes) can be
    // told from a larger one without reading the rest of it.
    std::string text(static_cast<std::size_t>(kLargest) + 1, '\0');
    in.read(text.data(), kLargest + 1);
    // A file shorter than the buffer sets the stream's fail bit, which is expected; gcount still
    // gives the bytes really read, and the unused tail is cut off.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (static_cast<std::streamsize>(text.size()) > kLargest)
        throw EReportTemplateError(path + "\nis not a report template of this program.");
    return ParseReportTemplate(text, path, schema);
}

// A starter template that has to pass ParseReportTemplate with ResultTablesSchema, so its names
// and measures must follow any change there. The widths use the page fully: 210 mm less two
// margins of 10 leaves 190, which the title fills and the page number reaches with 170 + 20. Wider
// margins would push both off the page.
std::string NewReportTemplateText() {
    return "{\n"
           "  \"format\": \"orvale-report\",\n"
           "  \"version\": 1,\n"
           "  \"page\": {\"size\": \"A4\", \"orientation\": \"portrait\",\n"
           "           \"margins\": {\"left\": 10, \"top\": 10, \"right\": 10, \"bottom\": 10}},\n"
           "  \"bands\": [\n"
           "    {\"type\": \"title\", \"height\": 12, \"elements\": [\n"
           "      {\"type\": \"text\", \"x\": 0, \"y\": 0, \"width\": 190, \"height\": 8, \"text\": \"Flight Plan\",\n"
           "       \"font\": {\"size\": 14, \"bold\": true}}\n"
           "    ]},\n"
           "    {\"type\": \"detail\", \"table\": \"FlightPlan\", \"height\": 5, \"elements\": [\n"
           "      {\"type\": \"field\", \"x\": 0, \"y\": 0, \"width\": 25, \"height\": 5, \"field\": \"FlightPlan.Code\"}\n"
           "    ]},\n"
           "    {\"type\": \"pageFooter\", \"height\": 6, \"elements\": [\n"
           "      {\"type\": \"page\", \"x\": 170, \"y\": 0, \"width\": 20, \"height\": 5, \"align\": \"right\"}\n"
           "    ]}\n"
           "  ]\n"
           "}\n";
}

}  // namespace ui
