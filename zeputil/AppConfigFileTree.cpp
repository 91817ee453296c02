// The configuration store as a folder tree: root/section/entry.cfg, the value as first line.
#include "ConfigFront.h"
#include "zeputil/AppConfig.h"

#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"

namespace ZEP {

namespace {

// Stores each entry as its own file, root/Configuration/section/entry.cfg. The value is the file's
// first line, so only the first line of a multi-line value is read back.
class FileTreeConfigImp : public AppConfigImpInterface {
public:
    explicit FileTreeConfigImp(String folder)
    {
        root = Directory::RemoveSeparator(folder) + BaseFile::GetDirSeparator() + u"Configuration";
        DiscDirectory dir(root, Directory::ListFiles, String(u"*.*"));
        DiscardError(dir.EnsureExists()); // CheckExists and each write report it
    }

    [[nodiscard]] ErrorInfo* CheckExists(bool) override
    {
        DiscDirectory dir(root, Directory::ListFiles, String(u"*.*"));
        return dir.EnsureExists();
    }

    // The section folder is made first because the entry file is written inside it. A failure to
    // make it is returned without writing.
    [[nodiscard]] ErrorInfo* WriteProfileStr(String section, String entry, String value) override
    {
        DiscDirectory dir(SectionFolder(section), Directory::ListFiles, String(u"*.*"));
        if (ErrorInfo* error = dir.EnsureExists())
            return error;
        String text;
        // The trailing newline ends the first line that FirstLine reads back.
        text << value << newline;
        return ReplaceTextFile(EntryPath(section, entry), text, false, BaseFile::Utf8);
    }

    // Unlike GetReadOnlyString, this read makes a missing section folder.
    String GetStringNoDefault(String section, String entry) override
    {
        DiscDirectory dir(SectionFolder(section), Directory::ListFiles, String(u"*.*"));
        DiscardError(dir.EnsureExists()); // reading only: a missing entry is empty
        return FirstLine(section, entry);
    }

    // Never creates anything. A missing section folder gives an empty string without touching the
    // entry.
    String GetReadOnlyString(String section, String entry) override
    {
        DiscDirectory dir(SectionFolder(section), Directory::ListFiles, String(u"*.*"));
        if (ErrorInfo* missing = dir.DoesNotExist()) {
            delete missing;
            return String();
        }
        return FirstLine(section, entry);
    }

private:
    String SectionFolder(String const& section) const { return root + BaseFile::GetDirSeparator() + section; }

    String EntryPath(String const& section, String const& entry) const
    {
        return SectionFolder(section) + BaseFile::GetDirSeparator() + entry + u".cfg";
    }

    // Any open or read failure, e.g. a missing entry file, is deleted and gives an empty string.
    // The caller cannot tell a missing entry from an empty value.
    String FirstLine(String const& section, String const& entry)
    {
        String line;
        LineParsableFile file(EntryPath(section, entry), nullptr);
        ErrorInfo* error = file.Open();
        if (!error)
            file.NextLine(line, error, 0);
        delete error;
        DiscardError(file.Close()); // only read: closing loses nothing
        return line;
    }

    String root;
};

} // namespace

FileTreeConfig::FileTreeConfig(String folder)
    : imp(new FileTreeConfigImp(folder))
{
}

FileTreeConfig::~FileTreeConfig() { delete imp; }

ErrorInfo* FileTreeConfig::CheckExists(bool readOnly) { return imp->CheckExists(readOnly); }

ErrorInfo* FileTreeConfig::WriteProfileStr(String section, String entry, String value)
{
    return imp->WriteProfileStr(section, entry, value);
}

// Goes through the helper shared with the registry store, passing this store's implementation.
String FileTreeConfig::GetString(String section, String entry, String defaultValue)
{
    return detail::GetStringOrStoreDefault(*imp, section, entry, defaultValue);
}

String FileTreeConfig::GetReadOnlyString(String section, String entry)
{
    return imp->GetReadOnlyString(section, entry);
}

String FileTreeConfig::GetStringNoDefault(String section, String entry)
{
    return imp->GetStringNoDefault(section, entry);
}

} // namespace ZEP
