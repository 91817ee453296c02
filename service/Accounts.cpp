// Accounts: device codes by e-mail, the personal details and problem reports.
#include <ctime>
#include <random>

#include "rules/Limits.h"
#include "rules/TextRules.h"
#include "service/Handlers.h"

namespace service {

namespace {

// Per address and caller: another caller asking codes for an address, or guessing them, uses up
// none of its owner's.
constexpr int kCodesPerHour = 5;
constexpr int kChecksPerCode = 5;
// Addresses one caller may ask codes for in an hour: one caller's flood keeps no one else from
// registering.
constexpr int kRegistrationsPerCaller = 100;
constexpr size_t kLongestReport = 65536;

std::string NewDeviceCode()
{
    static std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string code;
    for (int i = 0; i < 8; ++i)
        code += static_cast<char>('0' + digit(device));
    return code;
}

// The subject and the three lines of the device-code mail, in English and in Spanish: a language's
// own come from its native-strings file, else the built-in Spanish, else English.
char const* const kDeviceCodeTexts[][4] = {
    {"Quillora device code", "Here is the code to enter in the device code screen of the app: ",
     "Please ensure it is entered on the device for which you registered the app.",
     "If you did not request to register on Quillora, then please delete and ignore this email."},
    {"Código de dispositivo de Quillora",
     "Aquí está el código para ingresar en la pantalla de código del dispositivo de la aplicación : ",
     "Por favor, asegúrese de que se introduce en el dispositivo para el que registró la aplicación.",
     "Si no pidió registrarse en Quillora, entonces por favor borre e ignore este correo electrónico."},
};

std::string DeviceCodeText(std::string const& dataFolder, std::string const& language, int which)
{
    std::string const english = kDeviceCodeTexts[0][which];
    std::string const translated = language == "English" ? "" : TranslatedText(dataFolder, language, english);
    if (!translated.empty())
        return translated;
    return language == "Spanish" ? kDeviceCodeTexts[1][which] : english;
}

// The key of an address (with its area) and the caller.
std::string AddressKey(Call const& call, std::string const& email)
{
    return AreaPrefix(call.area) + " " + email + "\n" + call.caller;
}

std::string CallerEmail(Call& call, char const* field)
{
    return LowerCase(std::string(rules::TrimBlanks(call.Field(field))));
}

} // namespace

Reply Register(Call& call)
{
    std::string const email = CallerEmail(call, "Email");
    if (rules::EntryProblem const problem = rules::CheckEntry(rules::Entry::EmailAddress, email);
        problem != rules::EntryProblem::None)
        return Reply::Refusal("Email", rules::EntryMessage(rules::Entry::EmailAddress, problem));
    int64_t const hour = static_cast<int64_t>(std::time(nullptr) / 3600);
    if (call.bounds) {
        if (call.bounds->addressCodes.Value(AddressKey(call, email)) >= kCodesPerHour)
            return Reply::Refusal("Email",
                                  "Too many codes were asked for this address. Please try again later.");
        if (!call.bounds->registrations.Take(call.caller, kRegistrationsPerCaller))
            return Reply::Refusal("Email",
                                  "Too many codes were asked from this computer. Please try again later.");
        call.bounds->addressCodes.Add(AddressKey(call, email));
    }

    // A new code replaces the unverified one; the verified code stays valid until this one is verified.
    std::string const code = NewDeviceCode();
    call.db
        .Prepare(
            "INSERT INTO accounts(area, email, latest_code, codes_sent, codes_hour, asked_language) "
            "VALUES(?, ?, ?, 1, ?, ?) "
            "ON CONFLICT(area, email) DO UPDATE SET latest_code = excluded.latest_code, failed_checks = 0, "
            "asked_language = excluded.asked_language, "
            "codes_sent = CASE WHEN codes_hour = excluded.codes_hour THEN codes_sent + 1 ELSE 1 END, "
            "codes_hour = excluded.codes_hour")
        .Bind(call.AreaId())
        .Bind(email)
        .Bind(code)
        .Bind(hour)
        .Bind(IsLanguageName(call.Field("Native")) ? call.Field("Native") : std::string())
        .Run();
    // The service's own texts, in the caller's language: a caller chooses no word of this mail.
    auto text = [&](int which) {
        return DeviceCodeText(call.settings.dataFolder, call.Field("Native"), which);
    };
    std::string const body = text(1) + code + "<br />\r\n" + text(2) + "<br />\r\n" + text(3) + "\r\n";
    try {
        call.Mail(email, text(0), "DeviceCode", body);
    } catch (Refused const& refused) {
        throw Refused{"Email", refused.message};
    }
    return Reply();
}

Reply VerifyCode(Call& call)
{
    std::string const email = CallerEmail(call, "Email");
    std::string const code(rules::TrimBlanks(call.Field("DeviceID")));
    auto account = call.db.Prepare("SELECT latest_code FROM accounts WHERE area = ? AND email = ?");
    bool const known = account.Bind(call.AreaId()).Bind(email).Step() && !account.IsNull(0);
    // Wrong guesses use up the latest code for the caller who made them; a verified code stays
    // valid.
    std::string const guesses = known ? AddressKey(call, email) + "\n" + account.Text(0) : std::string();
    bool const usedUp = known && call.bounds && call.bounds->wrongChecks.Value(guesses) >= kChecksPerCode;
    if (known && !usedUp && !code.empty() && account.Text(0) == code) {
        call.db
            .Prepare("UPDATE accounts SET verified_code = latest_code, device = ?, failed_checks = 0, "
                     "language = CASE WHEN asked_language = '' THEN language ELSE asked_language END "
                     "WHERE area = ? AND email = ?")
            .Bind(call.Field("DeviceID2"))
            .Bind(call.AreaId())
            .Bind(email)
            .Run();
        return Reply();
    }
    if (known && call.bounds)
        call.bounds->wrongChecks.Add(guesses);
    call.wrongCode = true;
    return Reply::Refusal("DeviceID", "This is not the latest code sent to this address");
}

std::string AccountLanguage(Call& call, std::string const& email)
{
    auto account = call.db.Prepare(
        "SELECT language FROM accounts WHERE area = ? AND email = ? AND verified_code IS NOT NULL");
    return account.Bind(call.AreaId()).Bind(email).Step() ? account.Text(0) : std::string();
}

Reply ReadUserName(Call& call)
{
    if (!call.nameAndOptIn) {
        auto account = call.db.Prepare("SELECT name, opt_in FROM accounts WHERE area = ? AND email = ?");
        account.Bind(call.AreaId()).Bind(call.account).Step();
        call.nameAndOptIn.emplace(account.Text(0), account.Text(1));
    }
    Reply reply;
    reply.Add("Name", call.nameAndOptIn->first);
    reply.Add("OptIn", call.nameAndOptIn->second);
    return reply;
}

Reply Personal(Call& call)
{
    std::string const& name = call.Field("Name");
    std::string const& optIn = call.Field("OptIn");
    if (rules::EntryProblem const problem = rules::CheckEntry(rules::Entry::PersonalName, name);
        problem != rules::EntryProblem::None)
        return Reply::Refusal("Name", rules::EntryMessage(rules::Entry::PersonalName, problem));
    if (!rules::CanCarryValue(optIn) || optIn.size() > 8)
        return Reply::Refusal("OptIn", "Please answer y or n");
    call.db.Prepare("UPDATE accounts SET name = ?, opt_in = ? WHERE area = ? AND email = ?")
        .Bind(name)
        .Bind(optIn)
        .Bind(call.AreaId())
        .Bind(call.account)
        .Run();
    return Reply();
}

Reply ProblemReport(Call& call)
{
    std::string const& comments = call.Field("Comments");
    if (comments.size() > kLongestReport)
        return Reply::Refusal("Comments", "The report is too long");
    call.db.Prepare("INSERT INTO reports(area, email, comments) VALUES(?, ?, ?)")
        .Bind(call.AreaId())
        .Bind(call.account)
        .Bind(comments)
        .Run();
    call.Mail(call.account, call.Field("Msg1"), "ProblemReport", call.Field("Msg2"));
    return Reply();
}

} // namespace service
