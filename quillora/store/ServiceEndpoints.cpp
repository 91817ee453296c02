// Requests to the web service on the application's request queue.
#include "store/ServiceEndpoints.h"

#include "framework/BasicApplication.h"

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
