// The production list, read, made again and fetched from the web service.
#include "store/ProductionList.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/BasicApplication.h"
#include "store/FileSafeName.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/Files.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

constexpr char16_t kListFetched[] = u"ProductionListFetched";

// The record of a production file, or why it cannot be read.
[[nodiscard]] ErrorInfo* ReadRecord(String const& path, ProductionRecord& record)
{
    ZEP::XML document;
    ErrorInfo* error = document.ReadFile(path);
    return error ? error : ReadProductionRecord(document, record);
}

// A production file that cannot be read, nor its committed copy.
struct UnreadFile {
    String path;
    std::unique_ptr<ErrorInfo> why;
};

// The entries of the production files of the folder: the productions of this computer. A file that
// cannot be read gives the entry of its committed copy (which opens in its place); one without a
// readable copy goes to unread.
ProductionEntries ProductionFileEntries(String const& folder, std::vector<UnreadFile>& unread)
{
    namespace fs = std::filesystem;
    ProductionEntries entries;
    std::error_code failed;
    for (fs::directory_iterator it(fs::path(ZEP::ToStdUTF8(folder)), failed), end; !failed && it != end;
         it.increment(failed)) {
        std::string const file = it->path().filename().string();
        if (file.size() <= 15 || file.compare(file.size() - 15, 15, "_Production.xml") != 0 ||
            !it->is_regular_file())
            continue;
        String const path = ZEP::FromStdUTF8(it->path().string());
        ProductionRecord own, copy;
        ErrorInfo* error = ReadRecord(path, own);
        bool const fromCopy = error != nullptr;
        if (fromCopy) {
            std::unique_ptr<ErrorInfo> noCopy(
                ReadRecord(path.Left(path.Len() - 15) + u"_Committed.xml", copy));
            if (noCopy) {
                unread.push_back({path, std::unique_ptr<ErrorInfo>(error)});
                continue;
            }
            ZEP::LogAndResetError(error);
        }
        ProductionRecord const& record = fromCopy ? copy : own;
        // The entry as the list keeps it.
        ProductionEntry entry;
        if (ParseProductionEntry(
                FormatProductionEntry(
                    {record.Name, record.OriginalName,
                     IsFileSafeName(record.ProductionCode) ? record.ProductionCode : String()}),
                entry))
            entries.Add(entry);
    }
    return entries;
}

// Whether the list holds an entry of that code, or of those names without a code.
bool Listed(ProductionEntries const& list, ProductionEntry const& entry)
{
    for (size_t i = 0; i < list.Size(); ++i) {
        ProductionEntry const& other = list[i];
        if (entry.code.IsEmpty() || other.code.IsEmpty() ? other == entry
                                                         : other.code.AsUpper() == entry.code.AsUpper())
            return true;
    }
    return false;
}

} // namespace

ProductionList::ProductionList(ZEP::BasicApplication& app, String const& userEmail, String const& deviceCode,
                               ExchangeScreens* const& screens, DamagedFiles const& damagedFiles,
                               SettingsWriter& settings)
    : app(app)
    , userEmail(userEmail)
    , deviceCode(deviceCode)
    , screens(screens)
    , damagedFiles(damagedFiles)
    , settings(settings)
{
}

ErrorInfo* ProductionList::Write(ProductionEntries const& list) const
{
    ZEP::VArray<String> lines;
    for (size_t i = 0; i < list.Size(); ++i)
        lines.Add(FormatProductionEntry(list[i]));
    return app.WriteStringList(listName, lines);
}

void ProductionList::Load()
{
    damagedFiles.TellSetAsideLinks(); // those of the start: the log, the installed pages, the settings
    // A folder, a link or a pipe where the list should be is set aside and the list fetched anew.
    String const path = app.ListPath(listName);
    if (IsOtherThanAFile(path) &&
        !damagedFiles.SetAsideDamaged(
            path, ZEP::MakeError(String(u"The list is not a file")),
            ZEP::NATIVE(u"The list of productions is fetched again from the service.")))
        return;
    ZEP::VArray<String> lines;
    app.ReadStringList(listName, lines);

    // A whole list ends with its last line, and holds no zero byte before its end.
    std::string const bytes = ReadFileBytes(path);
    bool const cut = !bytes.empty() && bytes.back() != '\0' && bytes.back() != '\n';
    bool const zeros = !bytes.empty() && bytes.find('\0') < bytes.size() - 1;
    size_t const complete = lines.Size() - (cut && lines.Size() > 0 ? 1 : 0);
    ProductionEntries whole;
    for (size_t i = 0; i < complete; ++i)
        if (ProductionEntry entry; ParseProductionEntry(lines[i], entry) && !Listed(whole, entry))
            whole.Add(entry);
    entries = whole;
    // A file that gave no line at all while it holds more than blanks could not be read as text.
    bool const unread =
        lines.Size() == 0 && bytes.find_first_not_of(std::string(" \t\r\n\0", 5)) != std::string::npos;
    bool const garbage = unread || whole.Size() != complete;
    // The productions of this computer come back from their files, the others from the service.
    std::vector<UnreadFile> unreadFiles;
    ProductionEntries const files = cut || zeros || garbage || lines.Size() == 0
        ? ProductionFileEntries(app.dataFolder, unreadFiles)
        : ProductionEntries();
    // An empty or missing list beside production files was emptied: they are not left unlisted.
    bool const emptied = lines.Size() == 0 && (files.Size() > 0 || !unreadFiles.empty());
    if (cut || zeros || garbage || emptied) {
        for (size_t i = 0; i < files.Size(); ++i)
            if (!Listed(whole, files[i]))
                whole.Add(files[i]);
        ErrorInfo* why = PathExists(path)
            ? ZEP::MakeError(String(cut           ? u"The list is cut short"
                                        : zeros   ? u"The list holds zero bytes"
                                        : garbage ? u"The list holds lines that are no production"
                                                  : u"The list is empty while production files exist"))
            : nullptr;
        if (!damagedFiles.TellListMadeAgain(
                path, why,
                ZEP::NATIVE(u"The list of productions is made again from the production files "
                            u"and the service.")))
            return;
        // A production file without a readable committed copy is told and kept aside: a committed
        // production comes back from the service.
        for (UnreadFile& file : unreadFiles)
            damagedFiles.SetAsideDamaged(
                file.path, file.why.release(),
                ZEP::NATIVE(u"A production that was committed comes back from the service; one "
                            u"that never was must be made again."));
        entries = whole;
        damagedFiles.TellUnsaved(Write(entries));
    }
    // A list that did not come is told at the start too: an empty list would pass for no
    // productions. A run without the service (no request queue) has nothing to ask.
    Fetch();
}

void ProductionList::Fetch()
{
    // Asked each time: productions committed from another computer of the director's come to
    // this list as they come to the service's.
    if (!app.soapQueue)
        return;
    ZEP::SoapHandle request =
        MakeServiceRequest(endpoint::kGetProductions, {{u"Rg", userEmail}, {u"DeviceID", deviceCode}});
    ErrorInfo* error = SendServiceRequest(app, request);
    XMLTag* names = error ? nullptr : request.GetItem()->TopTag()->FindNestedTag(u"Productions");
    if (!error && !names)
        error = ZEP::MakeError(String(u"Missing names tag"));
    if (error) {
        // Told, and asked again at the next start or the next look at the list.
        String const text =
            ZEP::NATIVE(u"The list of your productions could not be fetched from the service:") + u" " +
            FailedRequestText(request, *error, NoAnswerText(app)) + u"\n" +
            ZEP::NATIVE(u"It is fetched again when you next open the productions list or start Quillora.");
        ZEP::LogAndResetError(error);
        settings.WriteProfile(kListFetched, u"no");
        if (entries.Size() == 0 && !PathExists(app.ListPath(listName)))
            damagedFiles.TellUnsaved(Write(entries));
        Screens().AskBox(text, true);
        return;
    }
    ProductionEntries merged = entries;
    for (size_t i = 0; i < names->NoOfNestedTags(); ++i) {
        // The service lists a production as the stored list does, its code in an attribute.
        XMLTag const* tag = names->GetNestedTag(i);
        String line = tag->GetValue().TrimAll();
        String const code = tag->NoOfAttributes() > 0 ? tag->GetAttrVal(0).TrimAll() : String();
        if (IsFileSafeName(code))
            line << u"+" << code;
        ProductionEntry entry;
        if (!ParseProductionEntry(line, entry) || Listed(merged, entry))
            continue;
        // A production of this computer listed without its code gets it.
        String const& original = entry.originalName;
        String const& listedCode = entry.code;
        int plain = -1;
        for (size_t k = 0; k < merged.Size() && plain < 0; ++k)
            if (merged[k] == ProductionEntry{entry.name, original, String()})
                plain = static_cast<int>(k);
        if (plain >= 0 && !listedCode.IsEmpty()) {
            bool const same = [&] {
                ZEP::XML document;
                ProductionRecord record;
                ErrorInfo* failed = document.ReadFile(app.dataFolder + ZEP::BaseFile::GetDirSeparator() +
                                                      MakeFileSafeName(original) + u"_Production.xml");
                if (!failed)
                    failed = ReadProductionRecord(document, record);
                bool const ours = !failed && record.ProductionCode.AsUpper() == listedCode.AsUpper();
                delete failed;
                return ours;
            }();
            if (same) {
                merged[static_cast<size_t>(plain)] = entry;
                continue;
            }
        }
        merged.Add(entry);
    }
    if (ErrorInfo* unsaved = Write(merged)) {
        damagedFiles.TellUnsaved(unsaved);
        return;
    }
    entries = merged;
    settings.WriteProfile(kListFetched, u"yes");
}

int ProductionList::Find(String chosen) const
{
    for (bool byName : {false, true})
        for (size_t i = 0; i < entries.Size(); ++i)
            if (byName ? entries[i].name == chosen : NameShown(entries, i) == chosen)
                return static_cast<int>(i);
    return -1;
}

int ProductionList::EntryOf(ProductionRecord const& record) const
{
    int found = -1;
    for (size_t i = 0; i < entries.Size(); ++i) {
        ProductionEntry const& entry = entries[i];
        if (entry.name != record.Name || entry.originalName != record.OriginalName)
            continue;
        if (entry.code.AsUpper() == record.ProductionCode.AsUpper())
            return static_cast<int>(i);
        if (entry.code.IsEmpty() && found < 0)
            found = static_cast<int>(i);
    }
    return found;
}
