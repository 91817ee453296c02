// The production name list and opening a production, from its file or from the web service.
#include <memory>

#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

void ProductionStore::LoadProductionNames()
{
    TellSetAsideLinks(); // those of the start: the log, the installed pages, the settings
    // A folder, a link or a pipe where the list should be is set aside and the list fetched anew.
    String const path = app.ListPath(productionListName);
    if (IsOtherThanAFile(path) &&
        !SetAsideDamaged(path, ZEP::MakeError(String(u"The list is not a file")),
                         ZEP::NATIVE(u"The list of productions is fetched again from the service.")))
        return;
    app.ReadStringList(productionListName, productionNames);
    if (productionNames.Size() > 0)
        return;
    ZEP::SoapHandle request =
        MakeServiceRequest(endpoint::kGetProductions, {{u"Rg", userEmail}, {u"DeviceID", deviceCode}});
    ErrorInfo* error = SendServiceRequest(app, request);
    if (!error) {
        if (XMLTag* names = request.GetItem()->TopTag()->FindNestedTag(u"Productions")) {
            for (size_t i = 0; i < names->NoOfNestedTags(); ++i)
                productionNames.Add(names->GetNestedTag(i)->GetValue());
        } else {
            error = ZEP::MakeError(String(u"Missing names tag"));
        }
    }
    TellUnsaved(app.WriteStringList(productionListName, productionNames));
    ZEP::LogAndResetError(error);
}

namespace {

// Downloads the production into the production file and reads its record from the reply itself;
// committed tells whether the reply carried a production code, in which case the committed file is
// written too (a failure to write it, with the production open all the same, in unsaved).
ErrorInfo* Download(ZEP::BasicApplication& app, ZEP::SoapHandle const& request, String const& path,
                    String const& committedPath, ProductionRecord& record, bool& committed,
                    ErrorInfo*& unsaved)
{
    if (ErrorInfo* error = SendServiceRequest(app, request))
        return error;
    // Nothing is saved of a reply that is no production.
    ZEP::XML const& reply = *request.GetItem();
    if (ErrorInfo* error = ProductionStore::ReadProductionRecord(reply, record))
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
ErrorInfo* OpenCommittedCopy(String const& path, String const& committedPath, ZEP::XML& document,
                             bool& committed)
{
    if (ErrorInfo* error = document.ReadFile(committedPath))
        return error;
    committed = true;
    return document.Write(path);
}

} // namespace

ErrorInfo* ProductionStore::OpenProduction(String originalName)
{
    String const previousPath = productionXmlPath;
    String const previousCommitted = committedXmlPath;
    SetProductionPaths(originalName);

    ZEP::XML document;
    auto record = std::make_unique<ProductionRecord>();
    bool committed = false;
    ErrorInfo* error = document.ReadFile(productionXmlPath);
    bool download = error != nullptr;
    bool const damaged = error && PathExists(productionXmlPath);
    if (damaged) {
        // A damaged production file is kept aside, never overwritten; the committed copy, kept
        // here or on the web service, is opened instead.
        ErrorInfo* const why = error;
        error = nullptr;
        if (!SetAsideDamaged(productionXmlPath, why,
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
        ErrorInfo* unsaved = nullptr;
        error = Download(app, request, productionXmlPath, committedXmlPath, *record, committed, unsaved);
        // Without its committed copy the next commit would send the whole production again.
        TellUnsaved(unsaved);
        if (error && damaged) {
            ZEP::LogAndResetError(error);
            error =
                ZEP::MakeError(ZEP::NATIVE(u"The production file could not be read and it has no committed "
                                           u"copy:") +
                               u" " + productionXmlPath);
        }
    }
    if (!error && !download)
        error = ReadProductionRecord(document, *record);
    if (error) {
        // The production that is open stays open with its own files.
        productionXmlPath = previousPath;
        committedXmlPath = previousCommitted;
        if (!currentProduction) {
            WriteProfile(u"Production", String());
            WriteProfile(u"OriginalProduction", String());
        }
        return error;
    }

    currentProduction = std::move(record);
    currentJob.reset();
    WriteProfile(u"Job", String());
    WriteProfile(u"LastViewed", u"Production");
    WriteProfile(u"CurrentMixerScreen", u"0");
    WriteProfile(u"Production", currentProduction->Name);
    WriteProfile(u"OriginalProduction", originalName);
    if (committed) {
        SetCharactersFinished(true);
        SetPersonnelFinished(true);
        SetRolesFinished(true);
        SetPrincipalsFinished(true);
        SetScenesFinished(true);
    }

    GetMixXmlPath(mixXmlPath);
    mixDocument = std::make_unique<ZEP::XML>(currentProduction->ProductionCode + u"_mix");
    if (mixXmlPath.IsEmpty()) {
        ErrorInfo* noMix = ZEP::MakeError(String(u"The production has no mix file: it has no code"));
        ZEP::LogAndResetError(noMix);
    } else {
        auto mix = std::make_unique<ZEP::XML>();
        if (ErrorInfo* mixError = mix->ReadFile(mixXmlPath))
            ZEP::LogAndResetError(mixError);
        else
            mixDocument = std::move(mix);
    }
    // Also without a mix file: no position of the production opened before stays.
    LoadNextLines();
    return nullptr;
}
