// The settings store behind platform/registry/Registry.h.
//
// Each root is one text file (kStoreFileName) in its folder. The whole tree is held in memory.
// A user-root writer takes an exclusive flock on "registry.lock", re-reads the file when
// another writer changed it, applies its change, writes the file anew (temporary file, fsync,
// rename) and bumps a generation counter kept in the lock file, mapped shared into every
// process. A reader compares that counter with the one it loaded and touches no file while
// they agree. Before the lock file exists (and always for the read-only machine root) readers
// compare the file's identity (stat) instead.
#include "platform/registry/Registry.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::registry {

struct KeyHandle {
    int root; // 0 user, 1 machine
    std::vector<std::u16string> path; // folded names from the root
    uint32_t access;
    bool predefined;
};

namespace {

KeyHandle userRoot{0, {}, KEY_ALL_ACCESS, true};
KeyHandle machineRoot{1, {}, KEY_READ, true};

constexpr uint32_t kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE_ACCESS | 0x00040000u | 0x00080000u;

// ---------------------------------------------------------------- names

std::u16string Fold(std::u16string const& s)
{
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return out;
}

std::u16string FromPtr(char16_t const* s) { return s ? std::u16string(s) : std::u16string(); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A key name may not be empty and holds no control character, backslash or lone surrogate.
bool ValidKeyName(std::u16string const& n)
{
    if (n.empty())
        return false;
    for (size_t i = 0; i < n.size(); ++i) {
        char16_t c = n[i];
        if (c < 0x20 || c == u'\\')
            return false;
        if (IsHighSurrogate(c)) {
            if (i + 1 >= n.size() || !IsLowSurrogate(n[i + 1]))
                return false;
            ++i;
        } else if (IsLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Splits "a\b\c" into its names; a trailing backslash is allowed. False for an empty piece or
// a name that is not valid.
bool SplitPath(char16_t const* subKey, std::vector<std::u16string>& names)
{
    std::u16string s = FromPtr(subKey);
    if (s.empty())
        return true;
    if (s.back() == u'\\')
        s.pop_back();
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(u'\\', start);
        std::u16string piece =
            s.substr(start, pos == std::u16string::npos ? std::u16string::npos : pos - start);
        if (!ValidKeyName(piece))
            return false;
        names.push_back(piece);
        if (pos == std::u16string::npos)
            break;
        start = pos + 1;
    }
    return true;
}

// ---------------------------------------------------------------- tree

struct Value {
    std::u16string name;
    uint32_t type = REG_NONE;
    std::vector<unsigned char> data;
};

struct Node {
    std::u16string name;
    std::map<std::u16string, Node> keys; // by folded name
    std::map<std::u16string, Value> values; // by folded name
};

// ---------------------------------------------------------------- text format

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

bool IsPlainString(Value const& v)
{
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0)
        return false;
    size_t units = v.data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        bool zero = v.data[2 * i] == 0 && v.data[2 * i + 1] == 0;
        if (zero != (i + 1 == units))
            return false;
    }
    return true;
}

void WriteValue(std::string& out, Value const& v)
{
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    char buf[16];
    if (IsPlainString(v)) {
        std::u16string text;
        size_t units = v.data.size() / 2 - 1;
        for (size_t i = 0; i < units; ++i)
            text += static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
        AppendQuoted(out, text);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t d =
            v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else {
        std::snprintf(buf, sizeof buf, "hex(%u):", v.type);
        out += buf;
        for (size_t i = 0; i < v.data.size(); ++i) {
            std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
            out += buf;
        }
    }
    out += '\n';
}

void WriteNode(std::string& out, Node const& node, std::u16string const& path, bool writeEmpty)
{
    if (writeEmpty || !node.values.empty()) {
        out += '[';
        AppendName(out, path);
        out += "]\n";
        for (auto const& v : node.values)
            WriteValue(out, v.second);
    }
    for (auto const& k : node.keys) {
        std::u16string childPath = path.empty() ? k.second.name : path + u"\\" + k.second.name;
        WriteNode(out, k.second, childPath, true);
    }
}

std::string Serialise(Node const& root)
{
    std::string out = "; Quillora settings store 1\n";
    WriteNode(out, root, std::u16string(), false);
    return out;
}

// Parser of the text format; false on any malformed line.
class Parser {
public:
    explicit Parser(std::string const& text)
        : text_(text)
    {
    }

    bool Parse(Node& root, std::string& problem)
    {
        Node* current = &root;
        size_t lineNo = 0;
        size_t pos = 0;
        while (pos < text_.size()) {
            size_t end = text_.find('\n', pos);
            if (end == std::string::npos)
                end = text_.size();
            std::string line = text_.substr(pos, end - pos);
            pos = end + 1;
            ++lineNo;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == ';')
                continue;
            bool ok;
            if (line[0] == '[')
                ok = ParseKeyLine(line, root, current);
            else
                ok = ParseValueLine(line, *current);
            if (!ok) {
                problem = "line " + std::to_string(lineNo);
                return false;
            }
        }
        return true;
    }

private:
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

    static bool ParseKeyLine(std::string const& line, Node& root, Node*& current)
    {
        size_t close = line.rfind(']');
        if (close == std::string::npos || close + 1 != line.size())
            return false;
        std::string path = line.substr(1, close - 1);
        std::u16string units;
        for (size_t i = 0; i < path.size();)
            if (!DecodeUtf8(path, i, path.size(), units))
                return false;
        Node* node = &root;
        if (!units.empty()) {
            std::vector<std::u16string> names;
            if (!SplitPath(units.c_str(), names))
                return false;
            for (auto const& n : names) {
                Node& child = node->keys[Fold(n)];
                if (child.name.empty())
                    child.name = n;
                node = &child;
            }
        }
        current = node;
        return true;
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
        node.values[Fold(v.name)] = std::move(v);
        return true;
    }

    std::string const& text_;
};

// ---------------------------------------------------------------- files

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(FileId const& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
};

FileId Identify(std::string const& path)
{
    FileId id;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return id;
}

bool ReadWhole(std::string const& path, std::string& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, std::string const& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool MakeFolders(std::string const& folder)
{
    std::string partial;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DefaultFolder(bool machine)
{
    if (machine) {
        if (char const* e = std::getenv("QUILLORA_REGISTRY_MACHINE_DIR"); e && *e)
            return e;
        return "/etc/xdg/Quillora";
    }
    if (char const* e = std::getenv("QUILLORA_REGISTRY_USER_DIR"); e && *e)
        return e;
    if (char const* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return std::string(x) + "/Quillora";
    char const* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/Quillora";
}

// ---------------------------------------------------------------- one root

class Store {
public:
    explicit Store(bool machine)
        : machine_(machine)
    {
    }
    ~Store() { Unmap(); }

    void SetFolder(std::string const& folder)
    {
        Unmap();
        explicitFolder_ = folder;
        resolved_ = false;
        loaded_ = false;
    }

    std::string Folder()
    {
        Resolve();
        return folder_;
    }

    bool Machine() const { return machine_; }

    // The current tree for reading; null when the store file is corrupt.
    Node* Read()
    {
        Resolve();
        if (gen_) {
            uint64_t g = gen_->load(std::memory_order_acquire);
            // A damaged file is mended by hand, without the counter: look at the file itself.
            if (!loaded_ || g != loadedGen_ || (corrupt_ && !(Identify(DataPath()) == loadedId_)))
                Load(g);
        } else {
            if (!machine_)
                MapCounter(false);
            uint64_t g = gen_ ? gen_->load(std::memory_order_acquire) : 0;
            if (!loaded_ || !(Identify(DataPath()) == loadedId_))
                Load(g);
            else
                loadedGen_ = g;
        }
        return corrupt_ ? nullptr : &root_;
    }

    // Runs change on the newest tree under the cross-process lock and writes the result when it
    // reports a change. change returns a status and sets changed.
    template <class F> Status Write(F change)
    {
        Resolve();
        if (machine_)
            return ERROR_ACCESS_DENIED;
        bool mapped = gen_ && mapPid_ == ::getpid();
        if ((!mapped && !MakeFolders(folder_)) || !MapCounter(true))
            return ERROR_CANTWRITE;
        while (::flock(lockFd_, LOCK_EX) != 0) {
            if (errno != EINTR)
                return ERROR_CANTWRITE;
        }
        uint64_t g = gen_->load(std::memory_order_acquire);
        if (!loaded_ || g != loadedGen_ || !(Identify(DataPath()) == loadedId_))
            Load(g);
        Status result;
        if (corrupt_) {
            result = ERROR_BADDB;
        } else {
            bool changed = false;
            result = change(root_, changed);
            if (changed && !Save()) {
                loaded_ = false; // drop the change that was not written
                result = ERROR_CANTWRITE;
            }
        }
        ::flock(lockFd_, LOCK_UN);
        return result;
    }

private:
    std::string DataPath() const { return folder_ + "/" + kStoreFileName; }
    std::string LockPath() const { return folder_ + "/registry.lock"; }

    void Resolve()
    {
        if (resolved_)
            return;
        folder_ = explicitFolder_.empty() ? DefaultFolder(machine_) : explicitFolder_;
        while (folder_.size() > 1 && folder_.back() == '/')
            folder_.pop_back();
        resolved_ = true;
    }

    bool MapCounter(bool create)
    {
        if (gen_ && mapPid_ != ::getpid())
            Unmap(); // a forked child needs a lock of its own
        if (gen_)
            return true;
        int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
        int fd = ::open(LockPath().c_str(), flags, 0600);
        if (fd < 0)
            return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || (st.st_size < 64 && (!create || ::ftruncate(fd, 64) != 0))) {
            ::close(fd);
            return false;
        }
        void* p = ::mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        lockFd_ = fd;
        mapPid_ = ::getpid();
        map_ = p;
        gen_ = static_cast<std::atomic<uint64_t>*>(p);
        loaded_ = false;
        return true;
    }

    void Unmap()
    {
        if (map_)
            ::munmap(map_, 64);
        if (lockFd_ >= 0)
            ::close(lockFd_);
        map_ = nullptr;
        gen_ = nullptr;
        lockFd_ = -1;
    }

    void Load(uint64_t g)
    {
        root_ = Node();
        corrupt_ = false;
        FileId before = Identify(DataPath());
        std::string text;
        if (before.exists) {
            if (!ReadWhole(DataPath(), text)) {
                corrupt_ = true;
            } else {
                std::string problem;
                Parser parser(text);
                if (!parser.Parse(root_, problem)) {
                    corrupt_ = true;
                    std::fprintf(stderr, "Settings store %s is damaged (%s); it is left as it is.\n",
                                 DataPath().c_str(), problem.c_str());
                }
            }
        }
        // The software key is always there, as on the system the program was made for.
        std::u16string soft = machine_ ? u"SOFTWARE" : u"Software";
        Node& s = root_.keys[Fold(soft)];
        if (s.name.empty())
            s.name = soft;
        loadedId_ = before;
        loadedGen_ = g;
        loaded_ = true;
    }

    bool Save()
    {
        std::string text = Serialise(root_);
        std::string tmp = DataPath() + ".tmp." + std::to_string(::getpid());
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (!ok || ::rename(tmp.c_str(), DataPath().c_str()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
        loadedGen_ = gen_->fetch_add(1, std::memory_order_acq_rel) + 1;
        loadedId_ = Identify(DataPath());
        return true;
    }

    bool machine_;
    std::string explicitFolder_;
    std::string folder_;
    bool resolved_ = false;
    Node root_;
    bool loaded_ = false;
    bool corrupt_ = false;
    FileId loadedId_;
    uint64_t loadedGen_ = 0;
    int lockFd_ = -1;
    pid_t mapPid_ = 0;
    void* map_ = nullptr;
    std::atomic<uint64_t>* gen_ = nullptr;
};

std::mutex& Lock()
{
    static std::mutex m;
    return m;
}

Store& StoreOf(int root)
{
    static Store user(false);
    static Store machine(true);
    return root == 0 ? user : machine;
}

bool ValidHandle(HKEY key) { return key != nullptr; }

Node* Walk(Node* root, std::vector<std::u16string> const& path)
{
    Node* node = root;
    for (auto const& n : path) {
        auto it = node->keys.find(n);
        if (it == node->keys.end())
            return nullptr;
        node = &it->second;
    }
    return node;
}

// The node of an open handle in a tree read for this call; status tells why there is none.
Node* NodeOf(HKEY key, Status& status)
{
    Node* root = StoreOf(key->root).Read();
    if (!root) {
        status = ERROR_BADDB;
        return nullptr;
    }
    Node* n = Walk(root, key->path);
    status = n ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    return n;
}

// With the lock held: the node of a key opened with access; else null, and status says why.
Node* NodeWithAccess(HKEY key, uint32_t access, Status& status)
{
    if (!(key->access & access)) {
        status = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return NodeOf(key, status);
}

HKEY NewHandle(HKEY parent, std::vector<std::u16string> const& names, uint32_t access)
{
    auto* h = new KeyHandle{parent->root, parent->path, access, false};
    for (auto const& n : names)
        h->path.push_back(Fold(n));
    return h;
}

void PutLE(std::vector<unsigned char> const& data, void* out)
{
    if (!data.empty())
        std::memcpy(out, data.data(), data.size());
}

Status CopyOut(Value const& v, uint32_t* type, void* data, uint32_t* size)
{
    if (type)
        *type = v.type;
    uint32_t need = static_cast<uint32_t>(v.data.size());
    if (!data) {
        if (size)
            *size = need;
        return ERROR_SUCCESS;
    }
    if (!size)
        return ERROR_INVALID_PARAMETER;
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    PutLE(v.data, data);
    *size = need;
    return ERROR_SUCCESS;
}

Status CopyName(std::u16string const& n, char16_t* name, uint32_t* nameLength)
{
    if (!name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    if (*nameLength < n.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(name, n.data(), n.size() * sizeof(char16_t));
    name[n.size()] = 0;
    *nameLength = static_cast<uint32_t>(n.size());
    return ERROR_SUCCESS;
}

} // namespace

HKEY const HKEY_CURRENT_USER = &userRoot;
HKEY const HKEY_LOCAL_MACHINE = &machineRoot;

Status RegOpenKeyEx(HKEY parent, char16_t const* subKey, uint32_t access, HKEY* result)
{
    if (!ValidHandle(parent) || !result)
        return ERROR_INVALID_HANDLE;
    *result = nullptr;
    std::vector<std::u16string> names;
    if (!SplitPath(subKey, names))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    Status st;
    Node* node = NodeOf(parent, st);
    if (!node)
        return st;
    for (auto const& n : names) {
        auto it = node->keys.find(Fold(n));
        if (it == node->keys.end())
            return ERROR_FILE_NOT_FOUND;
        node = &it->second;
    }
    if (StoreOf(parent->root).Machine() && (access & kWriteRights))
        return ERROR_ACCESS_DENIED;
    *result = NewHandle(parent, names, access);
    return ERROR_SUCCESS;
}

Status RegCreateKeyEx(HKEY parent, char16_t const* subKey, uint32_t access, HKEY* result, bool* created)
{
    if (!ValidHandle(parent) || !result)
        return ERROR_INVALID_HANDLE;
    *result = nullptr;
    if (created)
        *created = false;
    std::vector<std::u16string> names;
    if (!SplitPath(subKey, names))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    Store& store = StoreOf(parent->root);
    Status st;
    Node* node = NodeOf(parent, st);
    if (!node)
        return st;
    bool missing = false;
    for (auto const& n : names) {
        auto it = node->keys.find(Fold(n));
        if (it == node->keys.end()) {
            missing = true;
            break;
        }
        node = &it->second;
    }
    if (!missing) {
        if (store.Machine() && (access & kWriteRights))
            return ERROR_ACCESS_DENIED;
        *result = NewHandle(parent, names, access);
        return ERROR_SUCCESS;
    }
    if (store.Machine() || !(parent->access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    bool made = false;
    st = store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, parent->path);
        if (!n)
            return ERROR_KEY_DELETED;
        for (auto const& name : names) {
            Node& child = n->keys[Fold(name)];
            if (child.name.empty()) {
                child.name = name;
                changed = true;
                made = true;
            } else {
                made = false;
            }
            n = &child;
        }
        return ERROR_SUCCESS;
    });
    if (st != ERROR_SUCCESS)
        return st;
    if (created)
        *created = made;
    *result = NewHandle(parent, names, access);
    return ERROR_SUCCESS;
}

Status RegCloseKey(HKEY key)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    if (!key->predefined)
        delete key;
    return ERROR_SUCCESS;
}

Status RegSetValueEx(HKEY key, char16_t const* name, uint32_t type, void const* data, uint32_t size)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    if (size && !data)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    Store& store = StoreOf(key->root);
    if (store.Machine() || !(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Value v;
    v.name = FromPtr(name);
    v.type = type;
    auto const* bytes = static_cast<unsigned char const*>(data);
    v.data.assign(bytes, bytes + size);
    return store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, key->path);
        if (!n)
            return ERROR_KEY_DELETED;
        Value& slot = n->values[Fold(v.name)];
        if (slot.name != v.name || slot.type != v.type || slot.data != v.data) {
            slot = v;
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

Status RegQueryValueEx(HKEY key, char16_t const* name, uint32_t* type, void* data, uint32_t* size)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_QUERY_VALUE, st);
    if (!node)
        return st;
    auto it = node->values.find(Fold(FromPtr(name)));
    if (it == node->values.end())
        return ERROR_FILE_NOT_FOUND;
    return CopyOut(it->second, type, data, size);
}

Status RegEnumKeyEx(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_ENUMERATE_SUB_KEYS, st);
    if (!node)
        return st;
    if (index >= node->keys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = node->keys.begin();
    std::advance(it, index);
    return CopyName(it->second.name, name, nameLength);
}

Status RegEnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* type,
                    void* data, uint32_t* size)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_QUERY_VALUE, st);
    if (!node)
        return st;
    if (index >= node->values.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = node->values.begin();
    std::advance(it, index);
    st = CopyName(it->second.name, name, nameLength);
    if (st != ERROR_SUCCESS)
        return st;
    if (type || data || size) {
        if (!data && !size) {
            if (type)
                *type = it->second.type;
            return ERROR_SUCCESS;
        }
        return CopyOut(it->second, type, data, size);
    }
    return ERROR_SUCCESS;
}

Status RegDeleteKey(HKEY key, char16_t const* subKey)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> names;
    if (!SplitPath(subKey, names) || names.empty())
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    Store& store = StoreOf(key->root);
    {
        Status st;
        Node* node = NodeOf(key, st);
        if (!node)
            return st;
        Node* target = Walk(node, [&] {
            std::vector<std::u16string> f;
            for (auto const& n : names)
                f.push_back(Fold(n));
            return f;
        }());
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        if (store.Machine() || !target->keys.empty())
            return ERROR_ACCESS_DENIED;
    }
    return store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, key->path);
        if (!n)
            return ERROR_KEY_DELETED;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            auto it = n->keys.find(Fold(names[i]));
            if (it == n->keys.end())
                return ERROR_FILE_NOT_FOUND;
            n = &it->second;
        }
        auto it = n->keys.find(Fold(names.back()));
        if (it == n->keys.end())
            return ERROR_FILE_NOT_FOUND;
        if (!it->second.keys.empty())
            return ERROR_ACCESS_DENIED;
        n->keys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status RegDeleteValue(HKEY key, char16_t const* name)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(Lock());
    Store& store = StoreOf(key->root);
    if (store.Machine() || !(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string folded = Fold(FromPtr(name));
    return store.Write([&](Node& root, bool& changed) -> Status {
        Node* n = Walk(&root, key->path);
        if (!n)
            return ERROR_KEY_DELETED;
        auto it = n->values.find(folded);
        if (it == n->values.end())
            return ERROR_FILE_NOT_FOUND;
        n->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status RegQueryMultipleValues(HKEY key, ValueEntry* entries, uint32_t count, void* buffer,
                              uint32_t* totalSize)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    if (!totalSize || (count && !entries))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    Status st;
    Node* node = NodeWithAccess(key, KEY_QUERY_VALUE, st);
    if (!node)
        return st;
    std::vector<Value const*> found;
    uint64_t need = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = node->values.find(Fold(FromPtr(entries[i].name)));
        if (it == node->values.end())
            return ERROR_FILE_NOT_FOUND;
        found.push_back(&it->second);
        need += it->second.data.size();
    }
    if (need > 0xFFFFFFFFu)
        return ERROR_INVALID_PARAMETER;
    if (!buffer || *totalSize < need) {
        *totalSize = static_cast<uint32_t>(need);
        return ERROR_MORE_DATA;
    }
    char* out = static_cast<char*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        PutLE(found[i]->data, out);
        entries[i].data = out;
        entries[i].length = static_cast<uint32_t>(found[i]->data.size());
        entries[i].type = found[i]->type;
        out += found[i]->data.size();
    }
    *totalSize = static_cast<uint32_t>(need);
    return ERROR_SUCCESS;
}

Status RegSaveKey(HKEY key, char const* file)
{
    if (!ValidHandle(key))
        return ERROR_INVALID_HANDLE;
    if (!file || !*file)
        return ERROR_INVALID_PARAMETER;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Status st;
        Node* node = NodeOf(key, st);
        if (!node)
            return st;
        std::u16string top = node->name;
        if (key->path.empty())
            top = key->root == 0 ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE";
        text = "; Quillora settings store 1\n";
        WriteNode(text, *node, top, true);
    }
    int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS
            : errno == EACCES  ? ERROR_ACCESS_DENIED
                               : ERROR_FILE_NOT_FOUND;
    bool ok = WriteAll(fd, text);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(file);
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

std::string StatusText(Status code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return "The operation succeeded.";
    case ERROR_FILE_NOT_FOUND:
        return "The key or value does not exist.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The key handle is not valid.";
    case ERROR_INVALID_PARAMETER:
        return "A parameter is not valid.";
    case ERROR_ALREADY_EXISTS:
        return "The file already exists.";
    case ERROR_MORE_DATA:
        return "More data is available.";
    case ERROR_NO_MORE_ITEMS:
        return "No more items are available.";
    case ERROR_BADDB:
        return "The settings store file is damaged.";
    case ERROR_CANTWRITE:
        return "The settings store could not be written.";
    case ERROR_KEY_DELETED:
        return "The key has been deleted.";
    default:
        return "Unknown settings store error " + std::to_string(code) + ".";
    }
}

void SetUserRootFolder(std::string const& folder)
{
    std::lock_guard<std::mutex> guard(Lock());
    StoreOf(0).SetFolder(folder);
}

void SetMachineRootFolder(std::string const& folder)
{
    std::lock_guard<std::mutex> guard(Lock());
    StoreOf(1).SetFolder(folder);
}

std::string UserRootFolder()
{
    std::lock_guard<std::mutex> guard(Lock());
    return StoreOf(0).Folder();
}

std::string MachineRootFolder()
{
    std::lock_guard<std::mutex> guard(Lock());
    return StoreOf(1).Folder();
}

} // namespace platform::registry
