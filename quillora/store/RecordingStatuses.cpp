// The open production's roles sorted by the state of their recordings on the web service.
#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "store/ServiceEndpoints.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

// Asks the web service for the open production's recording states and files each role's name into
// one of the three lists. AddWithSort keeps each list sorted. The lists are only added to, never
// cleared first. Returns null on success, otherwise an error for the caller.
ErrorInfo* ProductionStore::QueryRecordingStatuses(ZEP::VArray<String>& notSupplied,
                                                   ZEP::VArray<String>& upToDate,
                                                   ZEP::VArray<String>& updated)
{
    if (!currentProduction)
        return ZEP::MakeError(String(u"No production is open"));
    ZEP::SoapHandle request = MakeServiceRequest(endpoint::kQueryRecordings,
                                                 {{u"Rg", userEmail},
                                                  {u"ID", deviceCode},
                                                  {u"OriginalName", currentProduction->OriginalName},
                                                  {u"ProductionCode", currentProduction->ProductionCode}});
    // A failed request is turned into a text for the user and the original error is logged and
    // reset. The returned error carries only that text.
    if (ErrorInfo* error = SendServiceRequest(app, request)) {
        String const text = FailedRequestText(request, *error, NoAnswerText(app));
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(text);
    }
    XMLTag const* statuses = request.GetItem()->TopTag()->FindNestedTag(u"Statuses");
    if (!statuses)
        return ZEP::MakeError(ZEP::NATIVE(u"The service's answer holds no recording statuses."));
    for (size_t i = 0; i < statuses->NoOfNestedTags(); ++i) {
        XMLTag const* role = statuses->GetNestedTag(i);
        String const status = role->NoOfAttributes() > 0 ? role->GetAttrVal(0) : String();
        // The role tag's first attribute decides the list: "0" means not supplied, "n" means up to
        // date, and anything else counts as updated. A missing attribute gives an empty status, so
        // such a role also lands in updated.
        ZEP::VArray<String>& list = status == u"0" ? notSupplied : status == u"n" ? upToDate : updated;
        list.AddWithSort(role->GetValue());
    }
    return nullptr;
}
