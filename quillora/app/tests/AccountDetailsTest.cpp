// "Account Details" of the More tab against the local web service, in the user's language: a
// failure is told by its one true cause, the service's refusal as its reason or a local service
// that is not running with how to start it, and never as a connection to check.
#include <gtest/gtest.h>

#include <string>

#include "ServiceUser.h"
#include "zeputil/Native.h"

using apptest::ServiceUser;

namespace {

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

class AccountDetailsTest : public apptest::ServiceFlowTest {
protected:
    struct Language {
        char const* name;
        char const* problem; // the box's first words
        char const* notRegistered; // the service's refusal of a stranger
        char const* notRunning; // a local service that does not answer (with "./run.sh")
        char const* connection; // the words of a connection to check
    };
    static constexpr Language kLanguages[] = {
        {"English", "Problem finding personal details:", "Not registered",
         "The local Quillora service does not answer: it is not running. Start Quillora with ./run.sh",
         "connection"},
        {"French", "Problème lors de la recherche de vos données personnelles :",
         "Non inscrit : le service ne connaît pas cette adresse", "Le service local Quillora ne répond pas",
         "connexion"},
        {"Spanish",
         "Problema al obtener sus datos personales:", "No registrado: el servicio no conoce esta dirección",
         "El servicio local de Quillora no responde: no está en marcha", "conexión"},
    };

    // The box that "Account Details" of the More tab shows to the user of that address and
    // device code in the language, answered with OK; after it the More tab's page is back.
    std::string AccountDetailsBox(char const* language, char const* email, char const* device)
    {
        ServiceUser user(*service, homes.Path(std::string("Zoë Ærø ") + language), email, device);
        user.t.UseLanguage(language, {"customiseproduction"});
        user.Tab(4);
        size_t const from = user.t.Ui().ShownTempPages().size();
        EXPECT_NE(user.Press(ZEP::ToStdUTF8(ZEP::NATIVE(u"Account Details")), {}, "askbox_placeholder"), "");
        std::string const box = user.PageWith("askbox_placeholder", from);
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        EXPECT_TRUE(user.t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
            return !calls.empty() &&
                calls.back() == "DisplayLocalPage customiseproduction_" + std::string(language) + ".htm";
        })) << language;
        user.t.UseLanguage("English", {});
        return box;
    }
};

TEST_F(AccountDetailsTest, AStrangerIsToldTheServicesRefusalInTheirLanguage)
{
    for (Language const& language : kLanguages) {
        SCOPED_TRACE(language.name);
        std::string const box = AccountDetailsBox(language.name, "zoe.aero@example.com", "98765432");
        EXPECT_TRUE(Has(box, language.problem)) << box;
        EXPECT_TRUE(Has(box, language.notRegistered)) << box;
        EXPECT_FALSE(Has(box, language.connection)) << box;
    }
}

TEST_F(AccountDetailsTest, ALocalServiceThatIsNotRunningIsToldWithHowToStartIt)
{
    service->Stop();
    for (Language const& language : kLanguages) {
        SCOPED_TRACE(language.name);
        std::string const box = AccountDetailsBox(language.name, kActor, kActorDevice);
        EXPECT_TRUE(Has(box, language.problem)) << box;
        EXPECT_TRUE(Has(box, language.notRunning)) << box;
        EXPECT_TRUE(Has(box, "./run.sh")) << box;
        EXPECT_FALSE(Has(box, language.connection)) << box;
    }
}

} // namespace
