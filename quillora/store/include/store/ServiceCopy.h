// The service's copy of the open production taken on this computer: it becomes the committed
// copy, and what this computer changed since its own committed copy is made again on it.
#pragma once

#include <memory>

#include "store/DamagedFiles.h"
#include "store/OpenProductionView.h"
#include "store/ProductionList.h"
#include "store/ProductionRecord.h"
#include "store/SettingsWriter.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

// The open production's shared parts are those of its view, read at each call.
class ServiceCopy : private OpenProductionView {
public:
    // open: the open production (the application gives the request queue); productions takes a
    // renamed production's entry; damagedFiles tells of a damaged taken copy; settings names the
    // production in the profile.
    ServiceCopy(OpenProductionView const& open, ProductionList& productions, DamagedFiles const& damagedFiles,
                SettingsWriter& settings);
    ServiceCopy(ServiceCopy const&) = delete;
    ServiceCopy& operator=(ServiceCopy const&) = delete;

    // What TakeServiceCopy did: nothing; took the service's copy with this computer's changes
    // made again on it; or took it with this computer's copy kept aside (KeptCopyPath), as no
    // committed copy told its changes from those made elsewhere.
    enum class CopyTaken { no, merged, keptAside };
    // Takes the service's copy of the open production (one with a code): it becomes the committed
    // copy, and the open production is it with what this computer changed since its committed copy
    // made again on it (MergeChanges). Without a readable committed copy, nothing is made again:
    // the production file is kept as KeptCopyPath. Unless always, only when the service's version
    // differs from the open production's BaseVersion. An error of the request (as
    // FailedRequestText tells it) leaves everything as it was. The committed copy and the
    // production file are written together (PlaceTakenCopy): first both into one file
    // (TakenCopyPath), then each in its place; an end between finishes at the next opening.
    [[nodiscard]] ZEP::ErrorInfo* TakeServiceCopy(bool always, CopyTaken& taken);
    // The same with the service's copy received.
    [[nodiscard]] ZEP::ErrorInfo* TakeCopy(ProductionRecord const& service, CopyTaken& taken);
    ZEP::String KeptCopyPath() const { return productionXmlPath + u".kept"; }
    ZEP::String TakenCopyPath() const { return productionXmlPath + u".taken"; }
    // Places a service's copy taken that a program ended before placing, when TakenCopyPath holds
    // one; a damaged one is set aside and told. The error of a write.
    [[nodiscard]] ZEP::ErrorInfo* FinishTakenCopy();
    // The service's record with the changes from base to local made on it, by the rule written at
    // its definition: items kept on both sides or added on either, names, addresses, flags and
    // roles as this computer changed them, scenes in play order.
    static ProductionRecord MergeChanges(ProductionRecord const& base, ProductionRecord const& local,
                                         ProductionRecord const& service);

private:
    // Writes the service's copy as the committed copy and the merge as the production file, names
    // the merge's name in its list entry, then removes TakenCopyPath; the error of a write.
    [[nodiscard]] ZEP::ErrorInfo* PlaceTakenCopy(ProductionRecord const& merged,
                                                 ProductionRecord const& service);

    ProductionList& productions;
    DamagedFiles const& damagedFiles;
    SettingsWriter& settings;
};
