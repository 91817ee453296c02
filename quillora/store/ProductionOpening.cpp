// Opening a production, from its file or from the web service; creating and renaming one.
#include <memory>
#include <utility>

#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

// Downloads the production into the production file and reads its record from the reply itself;
// committed tells whether the reply carried a production code, in which case the committed file is
// written too (a failure to write it, with the production open all the same, in unsaved).
[[nodiscard]] ErrorInfo* Download(ZEP::BasicApplication& app, ZEP::SoapHandle const& request,
                                  String const& path, String const& committedPath, ProductionRecord& record,
                                  bool& committed, ErrorInfo*& unsaved)
{
    if (ErrorInfo* error = SendServiceRequest(app, request)) {
        String const text = FailedRequestText(request, *error, NoAnswerText(app));
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(text);
    }
    // Nothing is saved of a reply that is no production.
    ZEP::XML const& reply = *request.GetItem();
    if (ErrorInfo* error = ReadProductionRecord(reply, record))
        return error;
    if (ErrorInfo* error = reply.Write(path))
        return error;
    XMLTag const* production = reply.TopTag()->FindNestedTag(u"Production");
    XMLTag const* code = production ? production->FindNestedTag(u"ProductionCode") : nullptr;
    committed = code && !code->GetValue().TrimAll().IsEmpty();
    if (committed)
        unsaved = reply.Write(committedPath);
    return nullptr;
}

// Makes the committed copy the production file again and reads it.
[[nodiscard]] ErrorInfo* OpenCommittedCopy(String const& path, String const& committedPath,
                                           ZEP::XML& document, bool& committed)
{
    if (ErrorInfo* error = document.ReadFile(committedPath))
        return error;
    committed = true;
    return document.Write(path);
}

} // namespace

ErrorInfo* ProductionStore::OpenProduction(String originalName, String productionCode)
{
    String const previousPath = productionXmlPath;
    String const previousCommitted = committedXmlPath;
    SetProductionPaths(originalName, productionCode);
    // A service's copy taken but not yet in place when the program ended is put in place first.
    if (ErrorInfo* unplaced = serviceCopy.FinishTakenCopy()) {
        productionXmlPath = previousPath;
        committedXmlPath = previousCommitted;
        return unplaced;
    }
    auto record = std::make_unique<ProductionRecord>();
    bool committed = false;
    bool download = false;
    if (ErrorInfo* error =
            ReadOrDownloadProduction(originalName, productionCode, *record, committed, download)) {
        // The production that is open stays open with its own files.
        productionXmlPath = previousPath;
        committedXmlPath = previousCommitted;
        if (!currentProduction) {
            settings.WriteProfile(u"Production", String());
            settings.WriteProfile(u"OriginalProduction", String());
            settings.WriteProfile(u"OpenProductionCode", String());
        }
        return error;
    }
    KeepOpenedProduction(std::move(record), originalName);
    if (!download)
        CatchUpWithService();
    if (committed) {
        SetCharactersFinished(true);
        SetPersonnelFinished(true);
        SetRolesFinished(true);
        SetPrincipalsFinished(true);
        SetScenesFinished(true);
    }

    mix.OpenMix();
    return nullptr;
}

ErrorInfo* ProductionStore::ReadOrDownloadProduction(String const& originalName, String const& productionCode,
                                                     ProductionRecord& record, bool& committed,
                                                     bool& download)
{
    ZEP::XML document;
    ErrorInfo* error = document.ReadFile(productionXmlPath);
    download = error != nullptr;
    bool const damaged = error && PathExists(productionXmlPath);
    if (damaged) {
        // A damaged production file is kept aside, never overwritten; the committed copy, kept
        // here or on the web service, is opened instead.
        ErrorInfo* const why = error;
        error = nullptr;
        if (!damagedFiles.SetAsideDamaged(
                productionXmlPath, why,
                ZEP::NATIVE(u"The production is opened from its last committed copy where there "
                            u"is one; make again the changes made since."))) {
            error = ZEP::MakeError(String(u"The production file cannot be read or set aside:"),
                                   productionXmlPath);
            download = false;
        } else if (PathExists(committedXmlPath)) {
            error = OpenCommittedCopy(productionXmlPath, committedXmlPath, document, committed);
            download = error != nullptr;
        }
    }
    if (download) {
        ZEP::LogAndResetError(error);
        ZEP::SoapHandle request = MakeServiceRequest(
            endpoint::kGetProduction,
            {{u"Rg", userEmail}, {u"DeviceID", deviceCode}, {u"OriginalName", originalName}});
        // Productions of one name are told apart by their codes.
        if (!productionCode.IsEmpty())
            request.GetItem()->AddParameter(u"ProductionCode", productionCode);
        ErrorInfo* unsaved = nullptr;
        error = Download(app, request, productionXmlPath, committedXmlPath, record, committed, unsaved);
        // Without its committed copy the next commit would send the whole production again.
        damagedFiles.TellUnsaved(unsaved);
        if (error && damaged) {
            ZEP::LogAndResetError(error);
            error =
                ZEP::MakeError(ZEP::NATIVE(u"The production file could not be read and it has no committed "
                                           u"copy:") +
                               u" " + productionXmlPath);
        }
    }
    if (!error && !download)
        error = ReadProductionRecord(document, record);
    return error;
}

void ProductionStore::KeepOpenedProduction(std::unique_ptr<ProductionRecord> record,
                                           String const& originalName)
{
    currentProduction = std::move(record);
    currentJob.reset();
    settings.WriteProfile(u"Job", String());
    settings.WriteProfile(u"LastViewed", u"Production");
    settings.WriteProfile(u"CurrentMixerScreen", u"0");
    settings.WriteProfile(u"Production", currentProduction->Name);
    settings.WriteProfile(u"OriginalProduction", originalName);
    settings.WriteProfile(u"OpenProductionCode", currentProduction->ProductionCode);
}

void ProductionStore::CatchUpWithService()
{
    // A production of this computer learns of the commits made elsewhere since its committed copy
    // (one that lost its committed copy too, once it was committed), once its own commit whose
    // answer never came has been ended: that one is no other computer's.
    if (!app.soapQueue || currentProduction->ProductionCode.IsEmpty() ||
        !(PathExists(committedXmlPath) || PathExists(commit.SentCommitPath()) ||
          !currentProduction->Version.IsEmpty()))
        return;
    ServiceCopy::CopyTaken taken = ServiceCopy::CopyTaken::no;
    ErrorInfo* failed = commit.SettleSentCommit();
    if (!failed && (PathExists(committedXmlPath) || !currentProduction->Version.IsEmpty()))
        failed = serviceCopy.TakeServiceCopy(false, taken);
    if (failed) {
        Screens().AskBox(ZEP::NATIVE(u"Whether the production was committed from another computer could not "
                                     u"be checked:") +
                             u" " + failed->Text() + u"\n" +
                             ZEP::NATIVE(u"The copy of this computer is open; a commit made from it is "
                                         u"refused when the service holds a later one."),
                         true);
        ZEP::LogAndResetError(failed);
    } else if (taken == ServiceCopy::CopyTaken::merged) {
        Screens().AskBox(ZEP::NATIVE(u"This production was committed from another computer: the service's "
                                     u"copy is open, with the changes made on this computer since its last "
                                     u"commit made again on it."),
                         true);
    } else if (taken == ServiceCopy::CopyTaken::keptAside) {
        Screens().AskBox(ZEP::NATIVE(u"This production was committed from another computer: the service's "
                                     u"copy is open. This computer holds no committed copy to tell its own "
                                     u"changes from those, so they were not made again on it; its copy is "
                                     u"kept as:") +
                             u"\n" + serviceCopy.KeptCopyPath() + u"\n" +
                             ZEP::NATIVE(u"Make again on the open copy the changes you want to keep, then "
                                         u"commit."),
                         true);
    }
}

String ProductionStore::FreeOriginalName(String name) const
{
    // Files are named after the original name, which a renamed production keeps: the name, or
    // the name and a number, whose files no listed production and no stored file has.
    auto taken = [&](String const& original) {
        String const safe = MakeFileSafeName(original);
        for (size_t i = 0; i < productions.entries.Size(); ++i)
            if (MakeFileSafeName(productions.entries[i].originalName) == safe)
                return true;
        String const stem = app.dataFolder + ZEP::BaseFile::GetDirSeparator() + safe;
        return PathExists(stem + u"_Production.xml") || PathExists(stem + u"_Committed.xml");
    };
    String original = name;
    for (int number = 2; taken(original); ++number) {
        original = name;
        original << u" " << number;
    }
    return original;
}

bool ProductionStore::CreateProduction(String name, String writer, String book)
{
    String const previousPath = productionXmlPath;
    String const previousCommitted = committedXmlPath;
    std::unique_ptr<ProductionRecord> previous = std::move(currentProduction);
    String const original = FreeOriginalName(name);
    currentProduction = std::make_unique<ProductionRecord>(name, original, writer, book);
    SetProductionPaths(original);
    if (ErrorInfo* unsaved = WriteProductionXml()) {
        currentProduction = std::move(previous);
        productionXmlPath = previousPath;
        committedXmlPath = previousCommitted;
        damagedFiles.TellUnsaved(unsaved);
        return false;
    }
    productions.entries.Insert({name, original, String()}, 0);
    damagedFiles.TellUnsaved(productions.Write(productions.entries));
    SetCharactersFinished(false);
    SetPersonnelFinished(false);
    SetRolesFinished(false);
    SetPrincipalsFinished(false);
    SetScenesFinished(false);
    settings.WriteProfile(u"Production", name);
    settings.WriteProfile(u"OriginalProduction", original);
    settings.WriteProfile(u"OpenProductionCode", String());
    return true;
}

void ProductionStore::RenameProduction(ProductionRecord& record, String newName)
{
    // The entry keeps the code that tells it from productions of the same name.
    String entryCode;
    if (int const at = productions.EntryOf(record); at >= 0) {
        entryCode = productions.entries[static_cast<size_t>(at)].code;
        productions.entries.Remove(static_cast<size_t>(at));
    }
    record.Name = newName;
    settings.WriteProfile(u"Production", newName);
    productions.entries.Add({newName, record.OriginalName, entryCode});
    damagedFiles.TellUnsaved(productions.Write(productions.entries));
    damagedFiles.TellUnsaved(WriteProductionXml());
}
