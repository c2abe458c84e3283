/*
 * Reads and writes a root's registry text file in the REGEDIT4 export form. Parse hands the text
 * to a one-use TParser, which splits it into numbered lines, checks the header, then reads [key]
 * lines and value lines into a TRegistryTree. Blank and comment lines wait in Pending until they
 * can be attached to the next key or value, or to the tree's preamble or final lines. Format walks
 * the tree and writes those lines back in place, choosing each value's quoted, dword:, hex: or
 * hex(n): form through FormatData. Every parse complaint throws ERegistryFileDamaged naming the
 * file and line.
 */
#include "platform/registry/RegistryTextFormat.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "platform/registry/RegistryFileDamaged.h"

namespace {

constexpr const char* Header = "REGEDIT4";

// One input line with its 1-based number. Text points into the string given to Parse, so the
// parser must not outlive that string.
struct TLine {
    std::size_t Number;
    std::string_view Text;
};

// The file's lines without their line ends (LF, CR LF, or stray CRs before the LF).
std::vector<TLine> SplitLines(std::string_view text) {
    std::vector<TLine> lines;
    std::size_t number = 1;
    // A leading three-byte marker is dropped before splitting; it does not change the line
    // numbers.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back({number++, line});
        start = end + 1;
    }
    return lines;
}

// Every control byte and the space count as blank; bytes above 127 do not, because the cast to
// unsigned char keeps them above 32.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// A comment after unquoted data: from the blanks before the first ';' to the
// end. The data keeps what comes before.
std::string CutComment(std::string& data) {
    // For " 01,02 ; note " the comment is " ; note" and the data becomes " 01,02". The blanks
    // before ';' move into the comment, so Format, which appends the comment as it is, restores
    // the spacing.
    std::size_t semicolon = data.find(';');
    if (semicolon == std::string::npos) {
        return {};
    }
    std::size_t gap = semicolon;
    while (gap > 0 && IsBlank(data[gap - 1])) {
        --gap;
    }
    std::size_t end = data.size();
    while (end > semicolon && IsBlank(data[end - 1])) {
        --end;
    }
    std::string comment = data.substr(gap, end - gap);
    data.erase(gap);
    return comment;
}

// Reads the lines of one file and builds the tree; every complaint names the
// line it is about. Comment and blank lines are kept with what follows them.
class TParser {
public:
    TParser(std::string_view text, std::string rootName, std::string sourceName)
        : Lines(SplitLines(text)), RootName(std::move(rootName)), SourceName(std::move(sourceName)) {}

    // Blank and comment lines before the header become PreambleLines, and those left after the
    // last statement become FinalLines.
    TRegistryTree Run() {
        ExpectHeader();
        Tree.PreambleLines = std::move(Pending);
        Pending.clear();
        std::string text;
        while (NextStatement(text)) {
            // NextStatement only returns non-empty text, so text[0] is always there.
            if (text[0] == '[') {
                ReadSection(text);
            } else if (text[0] == '"' || text[0] == '@') {
                ReadValue(text);
            } else {
                Fail(Tr("expected a [key] or a \"name\"=value line"));
            }
        }
        Tree.FinalLines = std::move(Pending);
        return std::move(Tree);
    }

private:
    [[noreturn]] void Fail(const std::string& reason) const {
        throw ERegistryFileDamaged(TrFormat(
            "The registry file '{0}' cannot be read: line {1}: {2}. The file has been left unchanged.", SourceName,
            Current, reason));
    }

    // The next line that is neither blank nor a comment, trimmed; false at the
    // end of the file. The lines passed over wait in Pending for what follows
    // them. Complaints from here on name that line.
    bool NextStatement(std::string& text) {
        while (Next < Lines.size()) {
            const TLine& line = Lines[Next++];
            // Pending keeps the untrimmed line, so the indentation of comments survives a round
            // trip; only text is trimmed.
            text = Trim(line.Text);
            if (!text.empty() && text[0] != ';') {
                Current = line.Number;
                return true;
            }
            Pending.emplace_back(line.Text);
        }
        return false;
    }

    void ExpectHeader() {
        std::string text;
        if (!NextStatement(text)) {
            Current = Lines.empty() ? 1 : Lines.back().Number;
            Fail(Tr("the file is empty; expected the first line to be REGEDIT4"));
        }
        // The comparison is exact, so the header's letters must match in case.
        if (text != Header) {
            Fail(Tr("expected the first line to be REGEDIT4"));
        }
    }

    void ReadSection(const std::string& text) {
        if (text.back() != ']') {
            Fail(Tr("a key line must end with ']'"));
        }
        // "[Root\A\B]" gives root "Root" and key path "A\B". "[Root]" has no backslash, so the
        // whole name is the root and the key path is empty.
        std::string name = text.substr(1, text.size() - 2);
        if (!name.empty() && name[0] == '-') {
            Fail(Tr("removing a key is not supported here"));
        }
        std::size_t slash = name.find('\\');
        std::string root = name.substr(0, slash);
        if (!SameText(root, RootName)) {
            Fail(TrFormat("the key must be under {0}", RootName));
        }
        Section = &Tree.CreateKey(slash == std::string::npos ? std::string() : name.substr(slash + 1));
        // A key named a second time gets its values added; the lines above that
        // second [line] go with the value after it.
        if (Headed.insert(Section).second) {
            Section->LeadingLines = std::move(Pending);
            Pending.clear();
        }
    }

    // A double-quoted string with \\ and \" escaped; advances pos past it.
    std::string ReadQuoted(const std::string& text, std::size_t& pos) const {
        std::string result;
        ++pos;
        while (pos < text.size()) {
            char c = text[pos++];
            if (c == '"') {
                return result;
            }
            if (c == '\\') {
                if (pos >= text.size() || (text[pos] != '\\' && text[pos] != '"')) {
                    Fail(Tr("inside quotes a backslash must be followed by \\ or \""));
                }
                c = text[pos++];
            }
            result += c;
        }
        Fail(Tr("a quoted text is not closed"));
    }

    void SkipBlanks(const std::string& text, std::size_t& pos) const {
        // Only spaces and tabs are skipped here, not the other control bytes that IsBlank accepts.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
            ++pos;
        }
    }

    void ReadValue(const std::string& text) {
        if (Section == nullptr) {
            Fail(Tr("a value must come after a [key] line"));
        }
        std::size_t pos = 0;
        std::string name;
        // '@' names the key's default value, which is stored under the empty name; Format writes
        // an empty name back as '@'.
        if (text[0] == '@') {
            pos = 1;
        } else {
            name = ReadQuoted(text, pos);
        }
        SkipBlanks(text, pos);
        if (pos >= text.size() || text[pos] != '=') {
            Fail(Tr("expected '=' after the value's name"));
        }
        ++pos;
        SkipBlanks(text, pos);
        std::string comment;
        TRegistryValue value = ReadData(text, pos, comment);
        TRegistryTree::TValueEntry& entry = TRegistryTree::SetValue(*Section, name, value);
        // Comment lines gathered above the value, including those moved out of a continued hex
        // list, are appended to the entry's LeadingLines rather than replacing them.
        entry.LeadingLines.insert(entry.LeadingLines.end(), std::make_move_iterator(Pending.begin()),
                                  std::make_move_iterator(Pending.end()));
        Pending.clear();
        if (!comment.empty()) {
            entry.Comment = std::move(comment);
        }
    }

    TRegistryValue ReadData(const std::string& text, std::size_t pos, std::string& comment) {
        std::string rest = text.substr(pos);
        // A quoted value becomes REG_SZ with one terminating zero. The raw text after the closing
        // quote, blanks included, is kept as the comment, so "x"  ; c keeps "  ; c".
        if (!rest.empty() && rest[0] == '"') {
            std::size_t quoted = 0;
            std::string value = ReadQuoted(rest, quoted);
            comment = rest.substr(quoted);
            std::string after = Trim(comment);
            if (after.empty()) {
                comment.clear();
            } else if (after[0] != ';') {
                Fail(Tr("unexpected text after the closing quote"));
            }
            TRegistryValue result{REG_SZ, std::vector<std::uint8_t>(value.begin(), value.end())};
            result.Data.push_back(0);
            return result;
        }
        // Unquoted data has its comment cut before anything else is read, so everything from the
        // first ';' on is comment. The kind is whatever comes before the first ':'.
        comment = CutComment(rest);
        std::size_t colon = rest.find(':');
        if (colon == std::string::npos) {
            Fail(Tr("expected \"text\", dword:, hex: or hex(n): after '='"));
        }
        std::string kind = rest.substr(0, colon);
        std::string data = rest.substr(colon + 1);
        if (SameText(kind, "dword")) {
            return {REG_DWORD, ReadDword(Trim(data))};
        }
        if (SameText(kind, "hex")) {
            return {REG_BINARY, ReadHexList(data, comment)};
        }
        // The size check keeps at least one character between "hex(" and ")": "hex(7)" gives the
        // digits "7", while "hex()" falls to the unknown-kind complaint.
        if (kind.size() > 5 && SameText(kind.substr(0, 4), "hex(") && kind.back() == ')') {
            return {ReadTypeNumber(kind.substr(4, kind.size() - 5)), ReadHexList(data, comment)};
        }
        Fail(TrFormat("unknown value kind '{0}'", kind));
    }

    std::vector<std::uint8_t> ReadDword(const std::string& digits) const {
        std::uint32_t number = ReadHexNumber(digits, TrNoop("dword: needs one to eight hex digits"));
        // The number is stored little-endian: "0000012c" is 300 and is stored as the bytes 2c 01
        // 00 00.
        return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
    }

    TRegDataType ReadTypeNumber(const std::string& digits) const {
        return ReadHexNumber(digits, TrNoop("hex(n): needs a type number of one to eight hex digits"));
    }

    // One to eight hex digits, so the number always fits 32 bits.
    std::uint32_t ReadHexNumber(const std::string& digits, const char* complaint) const {
        // Allowing at most eight digits keeps the shifts below from losing bits; "1a" reads as 26.
        if (digits.empty() || digits.size() > 8) {
            Fail(Tr(complaint));
        }
        std::uint32_t number = 0;
        for (char c : digits) {
            int digit = HexDigitValue(c);
            if (digit < 0) {
                Fail(Tr(complaint));
            }
            number = (number << 4) | static_cast<std::uint32_t>(digit);
        }
        return number;
    }

    // Comma-separated bytes of one or two hex digits; a trailing backslash
    // continues the list on the next line. The comment of a line that goes on
    // is kept as a comment line above the value (the list is written back on
    // one line); the last line's comment is the value's.
    std::vector<std::uint8_t> ReadHexList(std::string data, std::string& comment) {
        std::vector<std::uint8_t> bytes;
        for (;;) {
            std::string text = Trim(data);
            // Example: "01,02,\" followed by the line "  03" gives the bytes 01 02 03.
            // AppendHexBytes allows the comma before the backslash.
            bool continued = !text.empty() && text.back() == '\\';
            if (continued) {
                text = Trim(text.substr(0, text.size() - 1));
            }
            AppendHexBytes(text, continued, bytes);
            if (!continued) {
                return bytes;
            }
            if (!comment.empty()) {
                Pending.push_back(std::move(comment));
                comment.clear();
            }
            // The next physical line is taken as it is, not through NextStatement, so a blank line
            // there ends the list without adding bytes. Current moves so that complaints name that
            // line.
            if (Next >= Lines.size()) {
                Fail(Tr("the hex list goes on past the end of the file"));
            }
            Current = Lines[Next].Number;
            data = std::string(Lines[Next++].Text);
            comment = CutComment(data);
        }
    }

    void AppendHexBytes(const std::string& text, bool continued, std::vector<std::uint8_t>& bytes) const {
        // Empty data gives no bytes, so "hex:" on its own is an empty binary value.
        if (text.empty()) {
            return;
        }
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = text.find(',', start);
            std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            bool lastItem = comma == std::string::npos;
            // "01,02,\" ends in a comma before the continuation: nothing after it.
            if (item.empty() && lastItem && continued && start > 0) {
                return;
            }
            // This rejects empty items, such as the trailing comma of "01," on a last line, items
            // longer than two digits, and non-hex digits. A single digit such as "f" reads as
            // 0x0f.
            if (item.empty() || item.size() > 2 || HexDigitValue(item[0]) < 0 ||
                (item.size() == 2 && HexDigitValue(item[1]) < 0)) {
                Fail(Tr("a hex list holds bytes of one or two hex digits separated by commas"));
            }
            int value = HexDigitValue(item[0]);
            if (item.size() == 2) {
                value = value * 16 + HexDigitValue(item[1]);
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
            if (lastItem) {
                return;
            }
            start = comma + 1;
        }
    }

    std::vector<TLine> Lines;
    std::string RootName;
    std::string SourceName;
    std::size_t Next = 0;
    std::size_t Current = 0;
    TRegistryTree::TKey* Section = nullptr;
    // Keys whose [line] has been read; the map's nodes never move.
    std::unordered_set<const TRegistryTree::TKey*> Headed;
    std::vector<std::string> Pending;
    TRegistryTree Tree;
};

std::string QuotedForFile(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

// A REG_SZ can be written as a quoted text when it reads back as the same
// bytes: one zero byte at the end and none before, and no line breaks.
bool FitsQuotedText(const TRegistryValue& value) {
    if (value.Data.empty() || value.Data.back() != 0) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < value.Data.size(); ++i) {
        std::uint8_t byte = value.Data[i];
        if (byte == 0 || byte == '\n' || byte == '\r') {
            return false;
        }
    }
    return true;
}

// Always two lowercase digits: 10 gives "0a".
std::string HexByte(std::uint8_t byte) {
    static const char* digits = "0123456789abcdef";
    return {digits[byte >> 4], digits[byte & 15]};
}

// The whole list goes on one line with no blanks, so a list read across continuation lines comes
// back joined.
std::string HexList(const std::vector<std::uint8_t>& data) {
    std::string result;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i != 0) {
            result += ',';
        }
        result += HexByte(data[i]);
    }
    return result;
}

std::string TypeNumber(TRegDataType type) {
    static const char* digits = "0123456789abcdef";
    std::string result;
    // The do-while makes type 0 give "0"; other types give their hex digits with no leading zeros,
    // so 26 gives "1a".
    do {
        result.insert(result.begin(), digits[type & 15]);
        type >>= 4;
    } while (type != 0);
    return result;
}

std::string FormatData(const TRegistryValue& value) {
    // A REG_SZ that FitsQuotedText rejects, and a REG_DWORD that is not exactly four bytes, fall
    // through to hex(n) with the value's own type number.
    if (value.Type == REG_SZ && FitsQuotedText(value)) {
        return QuotedForFile(std::string(value.Data.begin(), value.Data.end() - 1));
    }
    if (value.Type == REG_DWORD && value.Data.size() == 4) {
        std::string result = "dword:";
        // Bytes go out last first, undoing ReadDword: 2c 01 00 00 is written as dword:0000012c.
        for (int i = 3; i >= 0; --i) {
            result += HexByte(value.Data[static_cast<std::size_t>(i)]);
        }
        return result;
    }
    if (value.Type == REG_BINARY) {
        return "hex:" + HexList(value.Data);
    }
    return "hex(" + TypeNumber(value.Type) + "):" + HexList(value.Data);
}

}  // namespace

TRegistryTree TRegistryTextFormat::Parse(std::string_view text, const std::string& rootName,
                                         const std::string& sourceName) {
    // A fresh TParser for each call holds all of the parse state, so calls share nothing.
    return TParser(text, rootName, sourceName).Run();
}

std::string TRegistryTextFormat::Format(const TRegistryTree& tree, const std::string& rootName) {
    std::string text;
    auto addLines = [&text](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            text += line;
            text += '\n';
        }
    };
    // Preamble lines are only blank and comment lines, so Parse passes over them again before it
    // finds the header.
    addLines(tree.PreambleLines);
    text += Header;
    text += '\n';
    // Keys come out in the order tree.Keys() iterates them, and the root key's empty path is
    // written as [rootName] with no backslash.
    for (const auto& [folded, key] : tree.Keys()) {
        addLines(key.LeadingLines);
        text += "[" + rootName + (key.Path.empty() ? "" : "\\" + key.Path) + "]\n";
        for (const auto& entry : key.Values()) {
            addLines(entry.LeadingLines);
            text += entry.Name.empty() ? std::string("@") : QuotedForFile(entry.Name);
            text += '=';
            text += FormatData(entry.Value);
            // The comment carries its own leading blanks, so nothing is added between the data and
            // the comment.
            text += entry.Comment;
            // Every line ends in a bare LF, so a file that was read with CR LF line ends is
            // written back with LF.
            text += '\n';
        }
        addLines(key.TrailingLines);
    }
    addLines(tree.FinalLines);
    return text;
}
