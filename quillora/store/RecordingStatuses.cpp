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

ErrorInfo* ProductionStore::QueryRecordingStatuses(ZEP::VArray<String>& notSupplied,
                                                   ZEP::VArray<String>& upToDate,
                                                   ZEP::VArray<String>& updated)
{
    auto connectionError = [this] {
        return ZEP::MakeError(
            NoAnswerText(app, ZEP::NATIVE(u"There was a problem. Please check your Internet connection.")));
    };
    if (!currentProduction)
        return ZEP::MakeError(String(u"No production is open"));
    ZEP::SoapHandle request = MakeServiceRequest(
        endpoint::kQueryRecordings,
        {{u"Rg", userEmail},
         {u"ID", deviceCode},
         {u"OriginalName", currentProduction->OriginalName},
         {u"ProductionCode", currentProduction->ProductionCode}});
    if (ErrorInfo* error = SendServiceRequest(app, request)) {
        ZEP::LogAndResetError(error);
        String const refusal = ServiceRefusal(request);
        return refusal.IsEmpty() ? connectionError() : ZEP::MakeError(refusal);
    }
    XMLTag const* statuses = request.GetItem()->TopTag()->FindNestedTag(u"Statuses");
    if (!statuses)
        return connectionError();
    for (size_t i = 0; i < statuses->NoOfNestedTags(); ++i) {
        XMLTag const* role = statuses->GetNestedTag(i);
        String const status = role->NoOfAttributes() > 0 ? role->GetAttrVal(0) : String();
        ZEP::VArray<String>& list = status == u"0" ? notSupplied : status == u"n" ? upToDate : updated;
        list.AddWithSort(role->GetValue());
    }
    return nullptr;
}
