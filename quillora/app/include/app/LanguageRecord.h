// The texts of one interface language that are needed before its translations are downloaded:
// the names of the six languages in that language, the code-problem, connection-problem,
// local-service and please-wait texts, and the three texts of the registration e-mail. Stored as UTF-8 and
// decoded when used; copies share the name map.
#pragma once

#include <cassert>
#include <memory>

#include "zepgen/Containers.h"
#include "zepgen/String.h"

struct LanguageRecord {
    using NameMap = ZEP::Map<char const*, ZEP::String>;

    // English language name -> its name in this record's language.
    std::shared_ptr<NameMap> names;
    // The language's code, as a page's lang attribute gives it.
    char const* code = "en";
    char const* codeProblem = "";
    char const* connectionProblem = "";
    char const* localServiceDown = "";
    char const* pleaseWait = "";
    char const* mailTexts[3] = {"", "", ""};
    // The refusals of the service settings, as BuiltInAddresses::kHostRefusal and kHttpsRefusal,
    // and the label of the button that answers them.
    char const* settingRefusals[2] = {"", ""};
    char const* ok = "";
    char const* helpAt = "";

    static ZEP::String Decode(char const* utf8);
    ZEP::String Code() const { return Decode(code); }
    ZEP::String CodeProblem() const { return Decode(codeProblem); }
    ZEP::String ConnectionProblem() const { return Decode(connectionProblem); }
    // The local service on this machine does not answer: how to start it.
    ZEP::String LocalServiceDown() const { return Decode(localServiceDown); }
    ZEP::String PleaseWait() const { return Decode(pleaseWait); }
    // n from 0 to 2: "str2" to "str4" of the registration.
    ZEP::String MailText(int n) const
    {
        assert(n >= 0 && n < 3);
        return Decode(mailTexts[n]);
    }
    ZEP::String Ok() const { return Decode(ok); }
    // "Info and help at: " of the page footers.
    ZEP::String HelpAt() const { return Decode(helpAt); }
};
