// Requests to the web service on the application's request queue.
#include "store/ServiceEndpoints.h"

#include "framework/BasicApplication.h"
#include "zeputil/Native.h"

ZEP::SoapHandle MakeServiceRequest(ZEP::String endpoint,
                                   std::initializer_list<std::pair<char16_t const*, ZEP::String>> parameters)
{
    ZEP::SoapHandle request(new ZEP::SimpleSoap(endpoint, 0, u"0"));
    for (auto const& [name, value] : parameters)
        request.GetItem()->AddParameter(name, value);
    return request;
}

ZEP::ErrorInfo* SendServiceRequest(ZEP::BasicApplication& app, ZEP::SoapHandle const& request)
{
    if (!app.soapQueue)
        return ZEP::MakeError(ZEP::String(u"Request queue is not running"));
    return app.soapQueue->AddBlockingSoap(request);
}

ZEP::String ServiceRefusal(ZEP::SoapHandle const& request)
{
    return request.GetItem() ? ServiceRefusal(*request.GetItem()) : ZEP::String();
}

ZEP::String ServiceRefusal(ZEP::XML const& reply)
{
    ZEP::XMLTag const* top = reply.TopTag();
    ZEP::XMLTag const* prefix = top ? top->FindNestedTag(u"ErrorPrefix") : nullptr;
    if (!prefix)
        return ZEP::String();
    ZEP::String const text = prefix->GetValue();
    int const colon = text.Find(ZEP::String(u":"));
    ZEP::String reason = colon < 0 ? text : text.Mid(static_cast<size_t>(colon) + 1);
    reason.TrimAll();
    return reason.IsEmpty() ? reason : ZEP::NATIVE(reason);
}
