// The user's production list: the productions of this computer and those the web service lists
// for the user, the most recently created first, as the stored list "ProductionNames" keeps them.
#pragma once

#include "store/DamagedFiles.h"
#include "store/ExchangeScreens.h"
#include "store/ListEntries.h"
#include "store/ProductionRecord.h"
#include "store/SettingsWriter.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

class ProductionList {
public:
    // app gives the data folder, the stored lists and the request queue; userEmail and deviceCode
    // name the user in requests and must outlive the list; screens shows a failed fetch (read at
    // each telling); damagedFiles tells of a damaged list; settings keeps "ProductionListFetched".
    ProductionList(ZEP::BasicApplication& app, ZEP::String const& userEmail, ZEP::String const& deviceCode,
                   ExchangeScreens* const& screens, DamagedFiles const& damagedFiles,
                   SettingsWriter& settings);
    ProductionList(ProductionList const&) = delete;
    ProductionList& operator=(ProductionList const&) = delete;

    // Reads the list "ProductionNames", then fetches it from the web service (Fetch)
    // and writes it back. Errors are logged.
    // A list that is cut short, holds zero bytes or lines that are no production is set aside,
    // told, and made again from its whole entries and the production files of the data folder;
    // then fetched from the service as Fetch does.
    void Load();
    // Fetches the list from the service and adds the productions not listed yet (those made on
    // another computer among them); the entries of this computer's own stay. Called at the start
    // and on the productions page. A failure is logged and told with its cause; "no" in the
    // profile's "ProductionListFetched" until a fetch succeeds.
    void Fetch();
    // The index of the entry shown as chosen (NameShown), else of the first of that name; -1 when
    // none.
    int Find(ZEP::String chosen) const;
    // The index of the record's entry: of its names and code, else of its names without a code;
    // -1 when none.
    int EntryOf(ProductionRecord const& record) const;

    // Writes the list to its stored file, one line per entry; the writer's error.
    [[nodiscard]] ZEP::ErrorInfo* Write(ProductionEntries const& list) const;

    ZEP::String listName{u"ProductionNames"};
    ProductionEntries entries;

private:
    ExchangeScreens& Screens() const { return screens ? *screens : ExchangeScreens::Silent(); }

    ZEP::BasicApplication& app;
    ZEP::String const& userEmail;
    ZEP::String const& deviceCode;
    ExchangeScreens* const& screens;
    DamagedFiles const& damagedFiles;
    SettingsWriter& settings;
};
