// A request of the More tab's buttons that fails, through the pages' buttons of the headless
// program against the local web service behind a front that injects the fault, in the user's
// language: an error status or an answer that is no XML is told by its cause, a local service
// that is not running as such with how to start it, and none of them as a connection to check.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "ServiceUser.h"
#include "testsupport/FaultingProxy.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using apptest::ServiceUser;
using testsupport::ServiceFault;

namespace {

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

struct Language {
    char const* name;
    char const* failed; // a request that got an answer it could not use
    char const* notRunning; // a local service that does not answer
    char const* connection; // the words of a connection to check
};
constexpr Language kLanguages[] = {
    {"English", "The request to the Quillora service failed:",
     "The local Quillora service does not answer: it is not running.", "connection"},
    {"French", "La demande au service Quillora a échoué :", "Le service local Quillora ne répond pas",
     "connexion"},
    {"Spanish", "La solicitud al servicio de Quillora ha fallado:",
     "El servicio local de Quillora no responde: no está en marcha", "conexión"},
};

// What each cause is told as beside the request's words. The service is stopped by the last.
struct Cause {
    ServiceFault fault; // None: the service stopped, nothing listens
    char const* told;
};
constexpr Cause kCauses[] = {
    {ServiceFault::Status500, "500"},
    {ServiceFault::Garbage, "XML"},
    {ServiceFault::None, "./run.sh"},
};

class RequestFailuresFlowTest : public apptest::ServiceFlowTest {
protected:
    void SetUp() override
    {
        ServiceFlowTest::SetUp();
        front =
            std::make_unique<testsupport::FaultingProxy>(service->Host(), std::chrono::milliseconds(4000));
    }
    void TearDown() override { front.reset(); }

    // A user of the folder named for the language and cause, in that language, on the More tab;
    // their program talks to the service through the front, or straight to it once stopped.
    std::unique_ptr<ServiceUser> OnTheMoreTab(Language const& language, Cause const& cause)
    {
        std::string const home =
            homes.Path(std::string("Zoë Ærø ") + language.name + " " + testsupport::FaultName(cause.fault));
        auto user = std::make_unique<ServiceUser>(*service, home, kActor, kActorDevice);
        if (cause.fault != ServiceFault::None)
            user->t.app->httpClient->host = ZEP::FromStdUTF8(front->Host());
        user->t.UseLanguage(language.name, {"customiseproduction", "problem", "productions"});
        user->Tab(4);
        return user;
    }

    // The request to path fails by the cause from now on; the service stopped for good when
    // nothing is to listen.
    void Provoke(Cause const& cause, std::string const& path)
    {
        if (cause.fault == ServiceFault::None)
            service->Stop();
        else
            front->Arm(path, cause.fault);
    }

    // Whether told is the cause in the language (after the words of a failed request where the
    // request has no words of its own), and no connection to check.
    static ::testing::AssertionResult ToldByCause(std::string const& told, Language const& language,
                                                  Cause const& cause, bool failedWords = true)
    {
        bool const stopped = cause.fault == ServiceFault::None;
        if ((stopped ? Has(told, language.notRunning) : !failedWords || Has(told, language.failed)) &&
            Has(told, cause.told) && (stopped || !Has(told, language.notRunning)) &&
            !Has(told, language.connection) && !Has(told, "Internet"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << told;
    }

    std::unique_ptr<testsupport::FaultingProxy> front;
};

// "Account Details" fails: the box tells why, in the user's words, and the More tab is back.
TEST_F(RequestFailuresFlowTest, AccountDetailsThatCannotBeReadAreToldByTheirCause)
{
    for (Cause const& cause : kCauses)
        for (Language const& language : kLanguages) {
            SCOPED_TRACE(std::string(language.name) + " " + testsupport::FaultName(cause.fault));
            Provoke(cause, "read_username.php");
            auto user = OnTheMoreTab(language, cause);
            size_t const from = user->t.Ui().ShownTempPages().size();
            std::string const box =
                user->Press(ZEP::ToStdUTF8(ZEP::NATIVE(u"Account Details")), {}, "askbox_placeholder");
            EXPECT_TRUE(Has(box, ZEP::ToStdUTF8(ZEP::NATIVE(u"Problem finding personal details:")))) << box;
            EXPECT_TRUE(ToldByCause(apptest::FlatText(box), language, cause));
            EXPECT_NE(user->PageWith("askbox_placeholder", from), "");
            EXPECT_TRUE(user->t.Ui().AnswerAskBox(true));
            EXPECT_TRUE(user->t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
                return !calls.empty() &&
                    calls.back() ==
                    "DisplayLocalPage customiseproduction_" + std::string(language.name) + ".htm";
            }));
            user->t.UseLanguage("English", {});
        }
}

// A problem report that cannot be sent: the page tells why, in the user's words, and keeps the
// words typed.
TEST_F(RequestFailuresFlowTest, AProblemReportThatCannotBeSentIsToldByItsCauseAndKeepsItsWords)
{
    for (Cause const& cause : kCauses)
        for (Language const& language : kLanguages) {
            SCOPED_TRACE(std::string(language.name) + " " + testsupport::FaultName(cause.fault));
            Provoke(cause, "problemreport.php");
            auto user = OnTheMoreTab(language, cause);
            // The problem page is an installed page: shown, not written.
            ASSERT_TRUE(user->t.Press(ZEP::ToStdUTF8(ZEP::NATIVE(u"Report Problems"))));
            ASSERT_TRUE(
                testsupport::WaitUntil([&] { return Has(user->t.ShownPage(), "name=\"Comments\""); }));
            std::string const told =
                user->Press(ZEP::ToStdUTF8(ZEP::NATIVE(u"Report To Quillora")),
                            {{"Comments", "La cloche sonne deux fois, ¿por qué?"}},
                            cause.fault == ServiceFault::None ? language.notRunning : language.failed);
            EXPECT_TRUE(ToldByCause(apptest::FlatText(told), language, cause));
            EXPECT_TRUE(Has(told, ">La cloche sonne deux fois, ¿por qué?</textarea>")) << told;
            user->t.UseLanguage("English", {});
        }
}

// The director's list of productions, fetched when "Change Production" is pressed, fails: the box
// tells why in her words, and the fetch is tried again at the next look.
TEST_F(RequestFailuresFlowTest, AProductionListThatCannotBeFetchedIsToldByItsCause)
{
    for (Cause const& cause : kCauses)
        for (Language const& language : kLanguages) {
            SCOPED_TRACE(std::string(language.name) + " " + testsupport::FaultName(cause.fault));
            Provoke(cause, "getproductions.php");
            auto user = OnTheMoreTab(language, cause);
            user->t.app->productionStore.settings.WriteProfile(u"ProductionListFetched", u"no");
            size_t const from = user->t.Ui().ShownTempPages().size();
            ASSERT_TRUE(user->t.Press(ZEP::ToStdUTF8(ZEP::NATIVE(u"Change Production"))));
            std::string const box = user->PageWith("askbox_placeholder", from);
            // The box writes its text escaped.
            EXPECT_TRUE(Has(box,
                            ZEP::ToStdUTF8(ZEP::HtmlEscape(ZEP::NATIVE(
                                u"The list of your productions could not be fetched from the service:")))))
                << box;
            EXPECT_TRUE(ToldByCause(apptest::FlatText(box), language, cause, false));
            EXPECT_FALSE(Has(box, "CANNOT CONNECT")) << box;
            EXPECT_TRUE(user->t.Ui().AnswerAskBox(true));
            EXPECT_EQ(ZEP::ToStdUTF8(user->t.app->appConfig->GetString(u"Application",
                                                                       u"ProductionListFetched", u"yes")),
                      "no");
            user->t.UseLanguage("English", {});
        }
}

} // namespace
