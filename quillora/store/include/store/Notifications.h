// E-mails that the web service sends to a person of the open production on the director's behalf.
#pragma once

#include <memory>

#include "store/ProductionRecord.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

class Notifications {
public:
    // app gives the request queue; userEmail and deviceCode name the user in requests and must
    // outlive this; production is the store's open production (read at each call).
    Notifications(ZEP::BasicApplication& app, ZEP::String const& userEmail, ZEP::String const& deviceCode,
                  std::unique_ptr<ProductionRecord> const& production)
        : app(app)
        , userEmail(userEmail)
        , deviceCode(deviceCode)
        , production(production)
    {
    }
    Notifications(Notifications const&) = delete;
    Notifications& operator=(Notifications const&) = delete;

    // One e-mail through the web service to the named person of the open production, found by
    // the production's code and the person's crew code when given; the request's error. One
    // with an identity is mailed once, however often it is sent.
    [[nodiscard]] ZEP::ErrorInfo* Send(ZEP::String name, ZEP::String message1, ZEP::String message2,
                                       ZEP::String message3, ZEP::String crewCode = ZEP::String(),
                                       ZEP::String notificationId = ZEP::String());

private:
    ZEP::BasicApplication& app;
    ZEP::String const& userEmail;
    ZEP::String const& deviceCode;
    std::unique_ptr<ProductionRecord> const& production;
};
