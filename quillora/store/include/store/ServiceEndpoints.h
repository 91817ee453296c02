// The web service's endpoints, as the HTTP client's URL prefix is followed by them, with the
// parameters that the program sends to each, in order. Every answer is XML whose "Success" and
// "ErrorPrefix" elements the request queue turns into an error.
#pragma once

#include <initializer_list>
#include <utility>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepxml/SoapQueue.h"

namespace ZEP {
class BasicApplication;
} // namespace ZEP

namespace endpoint {
// Rg, DeviceID -> "Productions": per production an element, its text a list entry.
inline constexpr char16_t kGetProductions[] = u"php/getproductions.php";
// Rg, DeviceID, OriginalName -> the production document.
inline constexpr char16_t kGetProduction[] = u"php/getproduction.php";
// Rg, DeviceID, ProductionCode, CrewCode -> the job document, "Production" holding "Name".
inline constexpr char16_t kAcceptInvite[] = u"php/acceptinvite.php";
// Rg, DeviceID, OriginalName, Name, ProductionCode, PreviousName, then the change lists
// -> "CrewCodes": per person an element, first attribute the name, second the crew code.
inline constexpr char16_t kCommitProduction[] = u"php/commitproduction.php";
// Rg, DeviceID, Name, Msg1, Msg2, Msg3, ProductionName, ProductionCode, CrewCode (empty when not
// known: the person is then found by Name within the production).
inline constexpr char16_t kSendNotification[] = u"php/sendnotification.php";
// Rg, DeviceID, OriginalName -> "ProductionCode": the code of the user's production of that name,
// given when it has none.
inline constexpr char16_t kProductionCode[] = u"php/productioncode.php";
// Rg, ID, OriginalName -> "Statuses": per role an element, text the character, first attribute
// "0", "n" or another value.
inline constexpr char16_t kQueryRecordings[] = u"php/queryrecordings.php";
// Rg, ID, OriginalName, Character, Filenumber -> "Filecount", "Filename", "Data".
inline constexpr char16_t kGetRecordings[] = u"php/getrecordings.php";
// Rg, ID, DatSize, DatName, TotalDats, DatLabel, ProductionName, ProductionCode, Character,
// Msg1, Msg2; the piece as "userfile".
inline constexpr char16_t kRecordings[] = u"php/recordings.php";
// DatSize, DatName, TotalDats, DatLabel, ProductionName, ProductionCode, Rg, ID, Msg1, Msg2; the
// piece as "userfile".
inline constexpr char16_t kMixes[] = u"php/mixes.php";
// Rg, ID, ProductionCode, Filenumber -> "Filecount"; "MixInfo" holding "Filename" and "Data".
inline constexpr char16_t kGetMix[] = u"php/getmix.php";
// Rg, DeviceID, Language -> "TranslationsInfo" holding "Filename" and "Data".
inline constexpr char16_t kGetTranslations[] = u"php/gettranslations.php";
// Email, DeviceID -> "Name", "OptIn".
inline constexpr char16_t kReadUserName[] = u"php/read_username.php";
// Email, Native, str1, str2, str3, str4.
inline constexpr char16_t kRegister[] = u"php/register.php";
// Email, DeviceID, DeviceID2.
inline constexpr char16_t kVerifyCode[] = u"php/verifycode.php";
// Email, DeviceID, Name, OptIn.
inline constexpr char16_t kPersonal[] = u"php/personal.php";
// Email, DeviceID, Comments, Msg1, Msg2.
inline constexpr char16_t kProblemReport[] = u"php/problemreport.php";
} // namespace endpoint

// One request (query id 0, sub-id "0") with the parameters in the order given.
ZEP::SoapHandle MakeServiceRequest(ZEP::String endpoint,
                                   std::initializer_list<std::pair<char16_t const*, ZEP::String>> parameters);
// Queues the request on the application's request queue and waits until it has run; the error
// belongs to the caller. Without a queue the error says so.
[[nodiscard]] ZEP::ErrorInfo* SendServiceRequest(ZEP::BasicApplication& app, ZEP::SoapHandle const& request);

// A text of the mails (rules/MailTexts.h) in the interface language.
ZEP::String MailText(char const* english);

// The reason the web service gave for refusing a request that has run (the message of its
// "ErrorPrefix", "Field:message"), in the interface language; empty when it gave none. When the
// local service of another user answers and does not know the user or the production, a note
// follows: whose service it is and what to do.
ZEP::String ServiceRefusal(ZEP::SoapHandle const& request);
// The same of a reply document.
ZEP::String ServiceRefusal(ZEP::XML const& reply);

// Texts of the local service on this machine (the service host on 127.0.0.1, ::1 or localhost),
// in English as they are translated.
namespace localservice {
inline constexpr char16_t kNotRunning[] =
    u"The local Quillora service does not answer: it is not running. Start Quillora with ./run.sh, "
    u"which starts the local service, then try again.";
inline constexpr char16_t kOthers[] =
    u"This is the local Quillora service of %1, which was started when %1 ran Quillora before you: it "
    u"does not hold your account and productions. Ask %1 to close Quillora, then start Quillora again "
    u"with ./run.sh: it starts your own local service. %1 can start Quillora after you and will use it.";
} // namespace localservice

// The port of the service host when it is on this machine's loopback; 0 otherwise.
int LoopbackServicePort(ZEP::String const& host);
// What a request that nothing answered is told as: for the local service, that it is not running
// and how to start it; otherwise that the Internet connection is to be checked.
ZEP::String NoAnswerText(ZEP::BasicApplication const& app);

// Whether a request failed because nothing listens at the service's address (not a reply that
// came wrong, late or cut).
bool NothingListens(ZEP::ErrorInfo const& error);

// What a failed request is told as, one rule for every request: the service's refusal by its
// reason; nothing listening at the service's address by noAnswer; any other failure (an error
// status, an answer that cannot be read, an exchange cut or timed out) by its cause, after lead
// when there is one.
ZEP::String FailedRequestText(ZEP::String const& refusal, ZEP::ErrorInfo const& error,
                              ZEP::String const& noAnswer, ZEP::String const& lead = ZEP::String());
ZEP::String FailedRequestText(ZEP::SoapHandle const& request, ZEP::ErrorInfo const& error,
                              ZEP::String const& noAnswer, ZEP::String const& lead = ZEP::String());
// A request that failed (error, taken) as an error told by FailedRequestText's rule: the error
// itself when its own cause is what is told. refused, when given, tells whether the service
// refused.
[[nodiscard]] ZEP::ErrorInfo* RequestFailure(ZEP::BasicApplication const& app, ZEP::ErrorInfo* error,
                                             ZEP::SoapHandle const& request, bool* refused = nullptr);
