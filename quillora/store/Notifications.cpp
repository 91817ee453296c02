// E-mails that the web service sends to a person of the open production on the director's behalf.
#include "store/Notifications.h"
#include "framework/BasicApplication.h"
#include "store/ServiceEndpoints.h"

// With no open production, returns an error naming the recipient and sends nothing. Otherwise one
// service request carries the sender's user and device, the three message parts, the production's
// name and code and the crew code. Its error, if any, is the result.
ZEP::ErrorInfo* Notifications::Send(ZEP::String name, ZEP::String message1, ZEP::String message2,
                                    ZEP::String message3, ZEP::String crewCode, ZEP::String notificationId)
{
    if (!production)
        return ZEP::MakeError(ZEP::String(u"No production is open to notify"), name);
    ZEP::SoapHandle request = MakeServiceRequest(endpoint::kSendNotification,
                                                 {{u"Rg", userEmail},
                                                  {u"DeviceID", deviceCode},
                                                  {u"Name", name},
                                                  {u"Msg1", message1},
                                                  {u"Msg2", message2},
                                                  {u"Msg3", message3},
                                                  {u"ProductionName", production->Name},
                                                  {u"ProductionCode", production->ProductionCode},
                                                  {u"CrewCode", crewCode}});
    // NotificationID is sent only when given, so an empty id adds no parameter.
    if (!notificationId.IsEmpty())
        request.GetItem()->AddParameter(u"NotificationID", notificationId);
    return SendServiceRequest(app, request);
}
