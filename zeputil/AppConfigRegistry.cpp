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

String ReadRegistryText(qreg::HKEY key, String const& name)
{
    std::vector<unsigned char> buffer(200);
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        qreg::Status st = qreg::RegQueryValueEx(key, name.c_str(), nullptr, buffer.data(), &size);
        if (st == qreg::ERROR_MORE_DATA) {
            buffer.assign(size, 0);
            continue;
        }
        if (st != qreg::ERROR_SUCCESS)
            return String();
        std::u16string text;
        for (size_t i = 0; i + 1 < size; i += 2) {
            char16_t c = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
            if (c == 0)
                break;
            text += c;
        }
        return String(text.c_str());
    }
    return String();
}

String RegistryErrorText(long code)
{
    // The system's text where it has one; the settings store's own for its other codes.
    String text = GetSystemErrMsge(static_cast<uint32_t>(code));
    if (text.Len() >= 2 && text.Right(2) == u". ")
        text << FromStdUTF8(qreg::StatusText(code));
    return text;
}

} // namespace detail

namespace {

// One key of the path from the root: its name and, once opened, its handle.
struct KeyPiece {
    String name;
    qreg::HKEY key = nullptr;
    bool open = false;
};

} // namespace

namespace detail {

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
    AppConfigImp(String company, String application, String /*folder*/, bool machineWide)
        : root(machineWide ? qreg::HKEY_LOCAL_MACHINE : qreg::HKEY_CURRENT_USER)
        , rootName(machineWide ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER")
    {
        path.SetCapacityIncrease(18);
        if (!company.IsEmpty() && company[company.Len() - 1] != u'\\')
            company += String(u"\\");
        qreg::HKEY software = nullptr;
        if (qreg::RegOpenKeyEx(root, u"Software", qreg::KEY_ALL_ACCESS, &software) == qreg::ERROR_SUCCESS) {
            qreg::HKEY parent = software;
            for (String const& name : {company, application}) {
                String piece = name;
                if (!piece.IsEmpty() && piece[piece.Len() - 1] == u'\\')
                    piece.Truncate(piece.Len() - 1);
                if (piece.IsEmpty())
                    continue;
                qreg::HKEY child = nullptr;
                if (qreg::RegOpenKeyEx(parent, piece.c_str(), qreg::KEY_ALL_ACCESS, &child) !=
                        qreg::ERROR_SUCCESS &&
                    qreg::RegCreateKeyEx(parent, piece.c_str(), qreg::KEY_ALL_ACCESS, &child) !=
                        qreg::ERROR_SUCCESS)
                    break;
                if (parent != software)
                    qreg::RegCloseKey(parent);
                parent = child;
            }
            if (parent != software)
                qreg::RegCloseKey(parent);
            qreg::RegCloseKey(software);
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
        for (size_t i = path.Size(); i-- > 0;)
            if (path[i].open)
                qreg::RegCloseKey(path[i].key);
    }

    ErrorInfo* CheckExists(bool readOnly) override
    {
        if (path.Size() == 0)
            return nullptr;
        uint32_t access = readOnly ? qreg::KEY_READ : qreg::KEY_ALL_ACCESS;
        String message = String(u"Couldn't open ") + rootName + u"\\" + path[0].name;
        qreg::HKEY parent = root;
        for (size_t i = 0; i < path.Size(); ++i) {
            if (i > 0)
                message += String(u"\\") + path[i].name;
            if (!path[i].open) {
                qreg::HKEY key = nullptr;
                qreg::Status st = qreg::RegOpenKeyEx(parent, path[i].name.c_str(), access, &key);
                if (st != qreg::ERROR_SUCCESS)
                    return MakeError(message + u": " + detail::RegistryErrorText(st));
                path[i].key = key;
                path[i].open = true;
            }
            parent = path[i].key;
        }
        return nullptr;
    }

    ErrorInfo* WriteProfileStr(String section, String entry, String value) override
    {
        qreg::HKEY parent = path.Size() ? path[path.Size() - 1].key : root;
        qreg::HKEY key = nullptr;
        qreg::Status st = qreg::RegCreateKeyEx(parent, section.c_str(), qreg::KEY_ALL_ACCESS, &key);
        if (st != qreg::ERROR_SUCCESS)
            return MakeError(KeyText(section) + u": " + detail::RegistryErrorText(st));
        st = qreg::RegSetValueEx(key, entry.c_str(), qreg::REG_SZ, value.c_str(),
                                 static_cast<uint32_t>((value.Len() + 1) * sizeof(char16_t)));
        qreg::RegCloseKey(key);
        if (st != qreg::ERROR_SUCCESS)
            return MakeError(KeyText(section) + u"\\" + entry + u": " + detail::RegistryErrorText(st));
        return nullptr;
    }

    String GetStringNoDefault(String section, String entry) override
    {
        qreg::HKEY key = nullptr;
        if (qreg::RegCreateKeyEx(LastKey(), section.c_str(), qreg::KEY_ALL_ACCESS, &key) !=
            qreg::ERROR_SUCCESS)
            return String();
        String text = detail::ReadRegistryText(key, entry);
        qreg::RegCloseKey(key);
        return text;
    }

    String GetReadOnlyString(String section, String entry) override
    {
        qreg::HKEY key = nullptr;
        if (qreg::RegOpenKeyEx(LastKey(), section.c_str(), qreg::KEY_READ, &key) != qreg::ERROR_SUCCESS)
            return String();
        String text = detail::ReadRegistryText(key, entry);
        qreg::RegCloseKey(key);
        return text;
    }

private:
    qreg::HKEY LastKey() const { return path.Size() ? path[path.Size() - 1].key : root; }

    String KeyText(String const& section) const
    {
        String text = String(u"Couldn't open reg key: ") + rootName;
        for (size_t i = 0; i < path.Size(); ++i)
            text += String(u"\\") + path[i].name;
        return text + u"\\" + section;
    }

    qreg::HKEY root;
    String rootName;
    VArray<KeyPiece> path;
};

} // namespace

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
