// The configuration store over the settings registry, and the reads shared with the subtree.
#include "ConfigFront.h"
#include "RegistryText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/SystemHelpers.h"

#include "zepgen/Containers.h"
#include "zepgen/ParsableText.h"

#include <vector>

namespace ZEP {

namespace detail {

// Tries a 200-byte buffer first. On ERROR_MORE_DATA the store has written the needed size into
// size, so the buffer is resized and the query repeated once. A second shortfall, or any other
// failure, gives an empty string.
String ReadRegistryText(reg::HKEY key, String const& name)
{
    std::vector<unsigned char> buffer(200);
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        reg::Status st = reg::RegQueryValueEx(key, name.c_str(), nullptr, buffer.data(), &size);
        if (st == reg::ERROR_MORE_DATA) {
            buffer.assign(size, 0);
            continue;
        }
        if (st != reg::ERROR_SUCCESS)
            return String();
        return TextUpToNul(buffer.data(), size);
    }
    return String();
}

// Reads byte pairs as little-endian UTF-16 up to the first NUL or the end. An odd last byte is
// ignored, e.g. 'H',0,'i',0,0,0 gives "Hi".
String TextUpToNul(unsigned char const* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0)
            break;
        text += c;
    }
    return String(text.c_str());
}

String RegistryErrorText(long code)
{
    // The system's text where it has one; the settings store's own for its other codes.
    String text = GetSystemErrMsge(static_cast<uint32_t>(code));
    // When the system text ends in ". ", the settings store's own text for the code is appended
    // after it.
    if (text.Len() >= 2 && text.Right(2) == u". ")
        text << FromStdUTF8(reg::StatusText(code));
    return text;
}

} // namespace detail

namespace {

// One key of the path from the root: its name and, once opened, its handle.
struct KeyPiece {
    // open tells whether key holds a handle that the destructor must close.
    String name;
    reg::HKEY key = nullptr;
    bool open = false;
};

} // namespace

namespace detail {

// Backslash separation is switched on, so each element between backslashes becomes one piece.
VArray<String> SplitKeyPath(String const& path)
{
    VArray<String> pieces;
    ParsableText parser(path);
    parser.SetBackslashSeparator(true);
    String piece;
    while (parser.GetNextElem(&piece, 0))
        pieces.Add(piece);
    return pieces;
}

} // namespace detail

namespace {

class AppConfigImp : public AppConfigImpInterface {
public:
    // Makes Software\company\application eagerly, opening or creating each level. A failure stops
    // silently here and is reported later by CheckExists. Only the piece names are kept; no handle
    // survives the constructor.
    AppConfigImp(String company, String application, String /*folder*/, bool machineWide)
        : root(machineWide ? reg::HKEY_LOCAL_MACHINE : reg::HKEY_CURRENT_USER)
        , rootName(machineWide ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER")
    {
        path.SetCapacityIncrease(18);
        // The trailing backslash separates company from application when joined below. An empty
        // company adds nothing, giving Software\application.
        if (!company.IsEmpty() && company[company.Len() - 1] != u'\\')
            company += String(u"\\");
        reg::HKEY software = nullptr;
        if (reg::RegOpenKeyEx(root, u"Software", reg::KEY_ALL_ACCESS, &software) == reg::ERROR_SUCCESS) {
            reg::HKEY parent = software;
            // Each level is opened or created under the previous one. The previous handle is
            // closed once its child is open, so at most one level's handle is held besides
            // Software.
            for (String const& name : {company, application}) {
                String piece = name;
                if (!piece.IsEmpty() && piece[piece.Len() - 1] == u'\\')
                    piece.Truncate(piece.Len() - 1);
                if (piece.IsEmpty())
                    continue;
                reg::HKEY child = nullptr;
                if (reg::RegOpenKeyEx(parent, piece.c_str(), reg::KEY_ALL_ACCESS, &child) !=
                        reg::ERROR_SUCCESS &&
                    reg::RegCreateKeyEx(parent, piece.c_str(), reg::KEY_ALL_ACCESS, &child) !=
                        reg::ERROR_SUCCESS)
                    break;
                // Software itself is closed only once, after the loop.
                if (parent != software)
                    reg::RegCloseKey(parent);
                parent = child;
            }
            if (parent != software)
                reg::RegCloseKey(parent);
            reg::RegCloseKey(software);
        }
        VArray<String> names = detail::SplitKeyPath(String(u"Software\\") + company + application);
        for (size_t i = 0; i < names.Size(); ++i) {
            KeyPiece piece;
            piece.name = names[i];
            path.Add(piece);
        }
    }

    ~AppConfigImp() override
    {
        // Closes in reverse order, deepest key first, and only the pieces CheckExists opened.
        for (size_t i = path.Size(); i-- > 0;)
            if (path[i].open)
                reg::RegCloseKey(path[i].key);
    }

    // Walks from the root, opening each piece not yet open under its parent. Handles are kept in
    // path, so later calls reuse them whatever access they were opened with. The message grows
    // with each piece, naming the key that failed, e.g. HKEY_CURRENT_USER\Software\Co.
    [[nodiscard]] ErrorInfo* CheckExists(bool readOnly) override
    {
        if (path.Size() == 0)
            return nullptr;
        uint32_t access = readOnly ? reg::KEY_READ : reg::KEY_ALL_ACCESS;
        String message = String(u"Couldn't open ") + rootName + u"\\" + path[0].name;
        reg::HKEY parent = root;
        for (size_t i = 0; i < path.Size(); ++i) {
            if (i > 0)
                message += String(u"\\") + path[i].name;
            if (!path[i].open) {
                reg::HKEY key = nullptr;
                // A key that could not be made at first is made now, so that the failure is
                // told by its own cause (a full or read-only disk), not as a missing key.
                reg::Status st = readOnly ? reg::RegOpenKeyEx(parent, path[i].name.c_str(), access, &key)
                                          : reg::RegCreateKeyEx(parent, path[i].name.c_str(), access, &key);
                if (st != reg::ERROR_SUCCESS)
                    return MakeError(message + FolderText() + u": " + detail::RegistryErrorText(st));
                path[i].key = key;
                path[i].open = true;
            }
            parent = path[i].key;
        }
        return nullptr;
    }

    [[nodiscard]] ErrorInfo* WriteProfileStr(String section, String entry, String value) override
    {
        // Uses the deepest piece's handle, which is set only once CheckExists has opened it.
        reg::HKEY parent = path.Size() ? path[path.Size() - 1].key : root;
        reg::HKEY key = nullptr;
        reg::Status st = reg::RegCreateKeyEx(parent, section.c_str(), reg::KEY_ALL_ACCESS, &key);
        if (st != reg::ERROR_SUCCESS)
            return MakeError(KeyText(section) + u": " + detail::RegistryErrorText(st));
        // The size counts the terminating NUL, e.g. "abc" gives (3 + 1) × 2 = 8 bytes.
        st = reg::RegSetValueEx(key, entry.c_str(), reg::REG_SZ, value.c_str(),
                                static_cast<uint32_t>((value.Len() + 1) * sizeof(char16_t)));
        reg::RegCloseKey(key);
        if (st != reg::ERROR_SUCCESS)
            return MakeError(KeyText(section) + u"\\" + entry + u": " + detail::RegistryErrorText(st));
        return nullptr;
    }

    String GetStringNoDefault(String section, String entry) override
    {
        reg::HKEY key = nullptr;
        // Reading creates a missing section key, as GetStringNoDefault does in the folder-tree
        // store.
        if (reg::RegCreateKeyEx(LastKey(), section.c_str(), reg::KEY_ALL_ACCESS, &key) != reg::ERROR_SUCCESS)
            return String();
        String text = detail::ReadRegistryText(key, entry);
        reg::RegCloseKey(key);
        return text;
    }

    String GetReadOnlyString(String section, String entry) override
    {
        reg::HKEY key = nullptr;
        // Opens for reading only. A missing section gives an empty string and creates nothing.
        if (reg::RegOpenKeyEx(LastKey(), section.c_str(), reg::KEY_READ, &key) != reg::ERROR_SUCCESS)
            return String();
        String text = detail::ReadRegistryText(key, entry);
        reg::RegCloseKey(key);
        return text;
    }

private:
    // The deepest key of the path, or the root when the path has no pieces.
    reg::HKEY LastKey() const { return path.Size() ? path[path.Size() - 1].key : root; }

    // Names the whole path down to the section for error text, e.g.
    // HKEY_CURRENT_USER\Software\Co\App\section.
    String KeyText(String const& section) const
    {
        String text = String(u"Couldn't open reg key: ") + rootName;
        for (size_t i = 0; i < path.Size(); ++i)
            text += String(u"\\") + path[i].name;
        return text + u"\\" + section;
    }

    reg::HKEY root;
    String rootName;

    // Where the user's settings are kept, for an error the user can mend there.
    String FolderText() const
    {
        // Only the current user's settings get a folder to point to.
        if (root != reg::HKEY_CURRENT_USER)
            return String();
        return String(u" (settings folder ") + FromStdUTF8(reg::UserRootFolder()) + u")";
    }
    VArray<KeyPiece> path;
};

} // namespace

// Converts each set-aside file's name and kept-as name from UTF-8 into the caller's record.
std::vector<SetAsideSettings> TakeSetAsideSettings()
{
    std::vector<SetAsideSettings> files;
    for (reg::SetAsideFile const& file : reg::TakeSetAsideFiles())
        files.push_back({FromStdUTF8(file.file), FromStdUTF8(file.keptAs)});
    return files;
}

AppConfig::AppConfig(String company, String application, String folder, bool machineWide)
    : imp(new AppConfigImp(company, application, folder, machineWide))
{
}

AppConfig::~AppConfig() { delete imp; }

ErrorInfo* AppConfig::CheckExists(bool readOnly) { return imp->CheckExists(readOnly); }

ErrorInfo* AppConfig::WriteProfileStr(String section, String entry, String value)
{
    return imp->WriteProfileStr(section, entry, value);
}

String AppConfig::GetString(String section, String entry, String defaultValue)
{
    return detail::GetStringOrStoreDefault(*imp, section, entry, defaultValue);
}

String AppConfig::GetReadOnlyString(String section, String entry)
{
    return imp->GetReadOnlyString(section, entry);
}

} // namespace ZEP
