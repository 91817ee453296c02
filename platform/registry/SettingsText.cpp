// The text format of the settings store file.
#include "SettingsText.h"

#include <algorithm>
#include <cstdio>

namespace platform::registry {

namespace {

// Writing only ever uses kHeader; a file opening with this older line is still read, but Parse
// does not ask it for the end line.
char const kHeaderVersion1[] = "; Quillora settings store 1";
char const kHeader[] = "; Quillora settings store 2";
// Parse needs the last non-blank line to equal this text exactly, so a file cut off while being
// written is told apart from a whole one.
char const kEndMark[] = "; end of settings store";

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 gives 0xC0|0x03 and 0x80|0x29,
// which are the bytes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendHex4(std::string& out, unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    out += buf;
}

// Text in double quotes; backslash, quote and control characters escaped, a lone surrogate
// as \uXXXX, everything else as UTF-8.
void AppendQuoted(std::string& out, std::u16string const& s)
{
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u";
            AppendHex4(out, c);
        } else if (IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
            // Worked example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, which is written as 4 UTF-8 bytes.
            uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out += "\\u";
            AppendHex4(out, c);
        } else {
            AppendUtf8(out, c);
        }
    }
    out += '"';
}

// Writes a key path as bare UTF-8 with no escapes. ParseKeyLine reads it back by decoding
// everything between the '[' and the final ']'.
void AppendName(std::string& out, std::u16string const& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (IsHighSurrogate(c) && i + 1 < s.size()) {
            AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, c);
        }
    }
}

// Text form is used only for REG_SZ data with an even byte count and exactly one zero unit, which
// must be the last. The bytes 41 00 00 00 qualify, and so does 00 00 alone (empty text). The bytes
// 41 00, or a zero unit in the middle, go to the hex form so the bytes survive as they are.
bool IsPlainString(Value const& v)
{
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0)
        return false;
    size_t units = v.data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        bool zero = v.data[2 * i] == 0 && v.data[2 * i + 1] == 0;
        // A unit must be zero exactly when it is the last unit.
        if (zero != (i + 1 == units))
            return false;
    }
    return true;
}

void WriteValue(std::string& out, Value const& v)
{
    // '@' stands for the value with an empty name, and ParseValueLine reads it back the same way.
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    char buf[16];
    if (IsPlainString(v)) {
        std::u16string text;
        // The terminating zero unit is left out here; ParseValueLine appends it again on reading.
        size_t units = v.data.size() / 2 - 1;
        for (size_t i = 0; i < units; ++i)
            text += static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
        AppendQuoted(out, text);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        // Bytes are read little-endian. %08x always gives eight digits, and ParseValueLine
        // requires exactly that many.
        uint32_t d =
            v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else {
        // All other data is written as hex(type): with comma-separated byte pairs. This covers a
        // REG_DWORD of the wrong size and empty data. For example, type 3 with the bytes 0 and 255
        // gives hex(3):00,ff.
        std::snprintf(buf, sizeof buf, "hex(%u):", v.type);
        out += buf;
        for (size_t i = 0; i < v.data.size(); ++i) {
            std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
            out += buf;
        }
    }
    out += '\n';
}

// The key line of node at path and its values; a key without values only when writeEmpty.
void AppendKey(std::string& out, Node const& node, std::u16string const& path, bool writeEmpty,
               size_t maxSize)
{
    // A skipped key still appears as part of its descendants' full paths, and ParseKeyLine creates
    // it as an intermediate key from those paths.
    if (!writeEmpty && node.values.empty())
        return;
    out += '[';
    AppendName(out, path);
    out += "]\n";
    for (auto const& v : node.values) {
        WriteValue(out, v.second);
        // Stopping once maxSize is passed keeps an oversized store from being built in full; the
        // callers test the size again.
        if (out.size() > maxSize)
            return;
    }
}

// node, then everything below it depth first, each key under its full path.
bool AppendTree(std::string& out, Node const& top, std::u16string path, bool writeTopEmpty, size_t maxSize)
{
    // An explicit stack replaces recursion, so a deep tree does not deepen the call stack. Each
    // frame keeps its node's next child and the path length at that node's level.
    struct Frame {
        Node const* node;
        std::map<std::u16string, Node>::const_iterator next;
        size_t pathLength;
    };
    AppendKey(out, top, path, writeTopEmpty, maxSize);
    std::vector<Frame> stack{{&top, top.keys.begin(), path.size()}};
    // The walk stops as soon as the text passes maxSize.
    while (!stack.empty() && out.size() <= maxSize) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->keys.end()) {
            stack.pop_back();
            continue;
        }
        Node const& child = (frame.next++)->second;
        // Cutting the path back to the frame's length drops the previous sibling's name. With top
        // path "A", child "B" gives "A\B", its child "C" gives "A\B\C", and B's sibling "D" then
        // gives "A\D".
        path.resize(frame.pathLength);
        // With an empty top path, keys directly under the root get no leading backslash:
        // "[Software]", not "[\Software]".
        if (!path.empty())
            path += u'\\';
        path += child.name;
        // Keys below the top always get a line, even without values, so an empty key with no
        // children still reappears on reading.
        AppendKey(out, child, path, true, maxSize);
        // The child is pushed right after its own line, so its whole subtree is written before its
        // next sibling.
        stack.push_back({&child, child.keys.begin(), path.size()});
    }
    return out.size() <= maxSize;
}

bool WriteFile(Node const& top, std::u16string const& topPath, bool writeTopEmpty, size_t maxSize,
               std::string& out)
{
    out = std::string(kHeader) + "\n";
    if (!AppendTree(out, top, topPath, writeTopEmpty, maxSize))
        return false;
    out += std::string(kEndMark) + "\n";
    return out.size() <= maxSize;
}

// The line that starts at pos, without its line end; pos moves to the next line.
std::string NextLine(std::string const& text, size_t& pos)
{
    // Accepts both \n and \r\n endings. On a last line with no \n, pos becomes text.size() + 1,
    // which ends any loop testing pos < end.
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Parser of the lines of a store file; false on any malformed line.
class Parser {
public:
    explicit Parser(std::string const& text)
        : text_(text)
    {
    }

    // Up to end; with whole, a malformed line ends the reading and what came before it stays.
    bool Parse(Node& root, std::string& problem, size_t end, bool whole = false)
    {
        Node* current = &root;
        // Blank and comment lines are counted too, so the reported line number matches the file.
        // Value lines that come before any key line go into root.
        size_t lineNo = 0;
        size_t pos = 0;
        while (pos < end) {
            std::string const line = NextLine(text_, pos);
            ++lineNo;
            if (line.empty() || line[0] == ';')
                continue;
            char const* fault = line[0] == '[' ? ParseKeyLine(line, root, current)
                                               : (ParseValueLine(line, *current) ? nullptr : "not a value");
            if (fault) {
                problem = "line " + std::to_string(lineNo) + ": " + fault;
                // With whole set, a malformed line stops the reading but still reports success,
                // and what is already in root is kept.
                return whole;
            }
        }
        return true;
    }

private:
    // Reads one UTF-8 sequence at s[i], not past end, and appends one UTF-16 unit or a surrogate
    // pair. For example, F0 9F 98 80 gives 0x1F600, which becomes D83D DE00. It returns false on a
    // bad lead byte, a bad continuation byte or a short sequence, and moves i only on success.
    static bool DecodeUtf8(std::string const& s, size_t& i, size_t end, std::u16string& out)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // All continuation bytes, s[i+1] to s[i+extra], must lie before end.
        if (i + extra >= end)
            return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        i += extra + 1;
        if (cp >= 0x10000) {
            if (cp > 0x10FFFF)
                return false;
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        return true;
    }

    // Null when the line names a key, else what is wrong with it.
    static char const* ParseKeyLine(std::string const& line, Node& root, Node*& current)
    {
        char const* const notAKey = "not a key";
        size_t close = line.rfind(']');
        // The closing ']' must be the last character of the line. "[]" selects root.
        if (close == std::string::npos || close + 1 != line.size())
            return notAKey;
        std::string path = line.substr(1, close - 1);
        std::u16string units;
        for (size_t i = 0; i < path.size();)
            if (!DecodeUtf8(path, i, path.size(), units))
                return notAKey;
        Node* node = &root;
        if (!units.empty()) {
            // The last unit is left out of the count because SplitPath drops one trailing
            // backslash. kMaxKeyDepth separators would already make one level too many.
            size_t separators = static_cast<size_t>(std::count(units.begin(), units.end() - 1, u'\\'));
            if (separators >= kMaxKeyDepth)
                return "a key deeper than 512 levels";
            std::vector<std::u16string> names;
            if (!SplitPath(units, names))
                return "an empty key name, a name of more than 255 characters or a character a name may not "
                       "hold";
            for (auto const& n : names) {
                // Keys are stored under folded names, so "Vendor" and "VENDOR" reach the same
                // node. The first spelling seen is kept as its name.
                Node& child = node->keys[Fold(n)];
                if (child.name.empty())
                    child.name = n;
                node = &child;
            }
        }
        // Value lines that follow go into this key until the next key line.
        current = node;
        return nullptr;
    }

    // A quoted text starting at line[i] (the quote); i ends after the closing quote.
    static bool ParseQuoted(std::string const& line, size_t& i, std::u16string& out)
    {
        if (i >= line.size() || line[i] != '"')
            return false;
        ++i;
        while (i < line.size()) {
            char c = line[i];
            if (c == '"') {
                ++i;
                return true;
            }
            if (c == '\\') {
                if (i + 1 >= line.size())
                    return false;
                char e = line[i + 1];
                i += 2;
                switch (e) {
                case '\\':
                    out += u'\\';
                    break;
                case '"':
                    out += u'"';
                    break;
                case 'r':
                    out += u'\r';
                    break;
                case 'n':
                    out += u'\n';
                    break;
                case 't':
                    out += u'\t';
                    break;
                case 'u': {
                    if (i + 4 > line.size())
                        return false;
                    unsigned v = 0;
                    for (int k = 0; k < 4; ++k) {
                        int h = HexDigit(line[i + k]);
                        if (h < 0)
                            return false;
                        v = v * 16 + h;
                    }
                    out += static_cast<char16_t>(v);
                    i += 4;
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            if (!DecodeUtf8(line, i, line.size(), out))
                return false;
        }
        // Reached when the line ends before the closing quote.
        return false;
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    static bool ParseValueLine(std::string const& line, Node& node)
    {
        Value v;
        size_t i = 0;
        // '@' gives the empty name; otherwise the name must be quoted.
        if (line[0] == '@') {
            i = 1;
        } else if (!ParseQuoted(line, i, v.name)) {
            return false;
        }
        if (v.name.find(u'\0') != std::u16string::npos)
            return false; // no call can name it
        if (i >= line.size() || line[i] != '=')
            return false;
        ++i;
        std::string rest = line.substr(i);
        if (!rest.empty() && rest[0] == '"') {
            std::u16string text;
            size_t j = 0;
            // Nothing may follow the closing quote. The text is stored as little-endian units with
            // a zero unit appended.
            if (!ParseQuoted(rest, j, text) || j != rest.size())
                return false;
            v.type = REG_SZ;
            for (char16_t c : text) {
                v.data.push_back(static_cast<unsigned char>(c & 0xFF));
                v.data.push_back(static_cast<unsigned char>(c >> 8));
            }
            v.data.push_back(0);
            v.data.push_back(0);
        } else if (rest.compare(0, 6, "dword:") == 0) {
            // The value must be "dword:" and exactly eight hex digits. For example, dword:0000000a
            // gives 10, stored as 0a 00 00 00.
            if (rest.size() != 14)
                return false;
            uint32_t d = 0;
            for (size_t k = 6; k < 14; ++k) {
                int h = HexDigit(rest[k]);
                if (h < 0)
                    return false;
                d = d * 16 + static_cast<uint32_t>(h);
            }
            v.type = REG_DWORD;
            for (int k = 0; k < 4; ++k)
                v.data.push_back(static_cast<unsigned char>(d >> (8 * k)));
        } else if (rest.compare(0, 4, "hex(") == 0) {
            size_t close = rest.find("):");
            // The type needs at least one decimal digit. It is checked against 32 bits after each
            // digit, so it cannot overflow.
            if (close == std::string::npos || close == 4)
                return false;
            uint64_t type = 0;
            for (size_t k = 4; k < close; ++k) {
                if (rest[k] < '0' || rest[k] > '9')
                    return false;
                type = type * 10 + static_cast<uint64_t>(rest[k] - '0');
                if (type > 0xFFFFFFFFu)
                    return false;
            }
            v.type = static_cast<uint32_t>(type);
            size_t k = close + 2;
            // Each byte is two hex digits, and bytes are separated by single commas. Nothing after
            // "):" gives empty data; a trailing comma is rejected.
            while (k < rest.size()) {
                if (k + 2 > rest.size())
                    return false;
                int hi = HexDigit(rest[k]), lo = HexDigit(rest[k + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                v.data.push_back(static_cast<unsigned char>(hi * 16 + lo));
                k += 2;
                if (k < rest.size()) {
                    if (rest[k] != ',' || k + 1 == rest.size())
                        return false;
                    ++k;
                }
            }
        } else {
            return false;
        }
        // A later line with the same folded name replaces the earlier value.
        node.values[Fold(v.name)] = std::move(v);
        return true;
    }

    // Holds a reference to the caller's text, so a Parser must not outlive it. Parse and
    // ParseWholeLines use it only within one expression.
    std::string const& text_;
};

// Whether the last line that is not blank is the end mark.
bool EndsWithEndMark(std::string const& text)
{
    // Trailing spaces, tabs and line ends are ignored. The whole last line must then equal the
    // mark, with nothing before or after it.
    size_t end = text.find_last_not_of("\r\n\t ");
    if (end == std::string::npos)
        return false;
    size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.compare(start, end + 1 - start, kEndMark) == 0;
}

} // namespace

bool Serialise(Node const& root, size_t maxSize, std::string& out)
{
    // The root gets a "[]" line only if it holds values.
    return WriteFile(root, std::u16string(), false, maxSize, out);
}

bool SerialiseKey(Node const& node, std::u16string const& topName, size_t maxSize, std::string& out)
{
    // The top key's line is always written, even when it has no values, so the file recreates that
    // key itself.
    return WriteFile(node, topName, true, maxSize, out);
}

bool Parse(std::string const& text, Node& root, std::string& problem)
{
    size_t pos = 0;
    std::string const header = NextLine(text, pos);
    // The version line is parsed again by Parser, which skips it because it starts with ';'.
    if (header != kHeader && header != kHeaderVersion1) {
        problem = text.empty() ? "empty" : "no version line";
        return false;
    }
    if (header == kHeader && !EndsWithEndMark(text)) {
        problem = "cut short: no end line";
        return false;
    }
    return Parser(text).Parse(root, problem, text.size());
}

void ParseWholeLines(std::string const& text, Node& root)
{
    size_t pos = 0;
    std::string const header = NextLine(text, pos);
    if (header != kHeader && header != kHeaderVersion1)
        return;
    // Reading stops just past the last '\n', so a final line without a line end is left out. With
    // no '\n' at all, nothing is read. No end line is needed, and the problem text is dropped.
    size_t const lastEnd = text.rfind('\n');
    std::string problem;
    Parser(text).Parse(root, problem, lastEnd == std::string::npos ? 0 : lastEnd + 1, true);
}

} // namespace platform::registry
