// Arbitrary form entries through the production wizard's field checks and the store's edits: an
// entry the check lets through is added as a character, a person (name and e-mail) and a scene,
// and made the writer and the book (and the name) when their checks let it through; any entry is
// clicked as a role, chosen as a principal kind, given as an e-mail and removed. Whatever a check
// lets through the service takes too, and afterwards the production file reads back as the
// record in memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ProductionCreationFormHandler.h"
#include "framework/testing/TestApp.h"
#include "rules/TextRules.h"
#include "store/ProductionStore.h"
#include "testsupport/FuzzCheck.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

namespace {

std::string Written(ProductionRecord const& record)
{
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(record, document);
    return ZEP::ToStdUTF8(document.GetText());
}

struct Setting {
    Setting()
    {
        std::filesystem::create_directories(folder.Dir() / "ErrLogs");
        ZEP::SetErrLogPath(testsupport::ZPath(folder.Path("ErrLogs")));
        app.dataFolder = testsupport::ZPath(folder.Root());
        app.appConfig = new ZEP::AppConfig(u"QuilloraWizardFuzz", u"QuilloraWizardFuzz",
                                           testsupport::ZPath(folder.Root()), false);
        delete app.appConfig->CheckExists(false);
    }
    testsupport::TempFolder folder{"quillora-wizard-fuzz"};
    ZEP::testing::TestApp app{u"Quillora"};
    ZEP::String const noUser;
};

// The entry as the wizard stores it, or empty when its check refuses it.
ZEP::String Accepted(ZEP::String entry)
{
    entry.TrimAll();
    if (entry.IsEmpty() || !ProductionCreationFormHandler::CheckTextEntry(entry).IsEmpty())
        return ZEP::String();
    return entry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static Setting* setting = new Setting;
    ProductionStore store(setting->app, setting->noUser, setting->noUser);
    store.CreateProduction(u"Fuzz", u"W", u"B");

    std::vector<ZEP::String> entries;
    std::string const text(reinterpret_cast<char const*>(data), size);
    for (size_t start = 0; start <= text.size() && entries.size() < 24;) {
        size_t end = text.find('|', start);
        if (end == std::string::npos)
            end = text.size();
        entries.push_back(ZEP::FromStdUTF8(text.substr(start, end - start)));
        start = end + 1;
    }
    int i = 0;
    for (ZEP::String const& entry : entries) {
        ZEP::String const accepted = Accepted(entry);
        ZEP::String detail = entry;
        detail.TrimAll();
        if (!detail.IsEmpty() && ProductionCreationFormHandler::CheckDetailEntry(detail).IsEmpty()) {
            std::string const text = ZEP::ToStdUTF8(detail);
            Check(rules::CanCarryValue(text));
            store.currentProduction->Writer = detail;
            store.currentProduction->Book = detail;
            if (ProductionCreationFormHandler::CheckProductionNameEntry(detail).IsEmpty() &&
                !MakeFileSafeName(detail).IsEmpty()) {
                Check(rules::CanCarryProductionName(text));
                store.RenameProduction(*store.currentProduction, detail);
            }
            Check(store.WriteProductionXml() == nullptr);
        }
        if (!accepted.IsEmpty()) {
            std::string const text = ZEP::ToStdUTF8(accepted);
            Check(rules::CanCarryCharacterName(text) && rules::CanCarryPersonName(text) &&
                  rules::CanCarryValue(text));
            store.editing.AddCharacter(accepted);
            store.editing.AddPerson(accepted, accepted.AsLower() + u"@example.org");
            store.editing.AddScene(accepted);
        }
        int const persons = static_cast<int>(store.currentProduction->Personnel.Size());
        int const characters = static_cast<int>(store.currentProduction->Characters.Size());
        store.editing.ToggleRole(entry, persons ? i % persons : 0);
        store.editing.AssignActingRole(entry, characters ? i % characters : 0,
                                       persons ? (i / 2) % persons : 0);
        if (!accepted.IsEmpty() && i % 3 == 0)
            store.editing.UpdatePersonEmail(accepted,
                                            ZEP::String(u"x") + accepted.AsLower() + u"@example.net");
        if (i % 5 == 4) {
            store.editing.RemovePerson(entry);
            store.editing.RemoveCharacter(entry);
            store.editing.RemoveScene(entry);
        }
        ++i;
    }

    ZEP::XML document;
    Check(document.ReadFile(store.productionXmlPath) == nullptr);
    ProductionRecord read;
    ZEP::ErrorInfo* error = ReadProductionRecord(document, read);
    Check(error == nullptr);
    Check(Written(read) == Written(*store.currentProduction));
    return 0;
}
