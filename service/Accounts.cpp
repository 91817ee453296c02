// Accounts: device codes by e-mail, the personal details and problem reports.
#include <ctime>
#include <random>

#include "service/Call.h"
#include "service/Limits.h"
#include "service/TextRules.h"

namespace service {

namespace {

constexpr int kCodesPerHour = 5;
constexpr int kChecksPerCode = 5;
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

std::string OrDefault(std::string const& text, char const* fallback)
{
    return text.empty() ? fallback : text;
}

std::string CallerEmail(Call& call, char const* field)
{
    return LowerCase(std::string(TrimBlanks(call.Field(field))));
}

} // namespace

Reply Register(Call& call)
{
    std::string const email = CallerEmail(call, "Email");
    if (!IsEmailAddress(email) || !CanCarryAttribute(email))
        return Reply::Refusal("Email", "Please enter a valid e-mail address");
    int64_t const hour = static_cast<int64_t>(std::time(nullptr) / 3600);
    auto earlier =
        call.db.Prepare("SELECT codes_sent, codes_hour FROM accounts WHERE area = ? AND email = ?");
    if (earlier.Bind(call.AreaId()).Bind(email).Step() && earlier.Int(1) == hour &&
        earlier.Int(0) >= kCodesPerHour)
        return Reply::Refusal("Email", "Too many codes were asked for this address. Please try again later.");

    // A new code replaces the unverified one; the verified code stays valid until this one is verified.
    std::string const code = NewDeviceCode();
    call.db
        .Prepare(
            "INSERT INTO accounts(area, email, latest_code, codes_sent, codes_hour) VALUES(?, ?, ?, 1, ?) "
            "ON CONFLICT(area, email) DO UPDATE SET latest_code = excluded.latest_code, failed_checks = 0, "
            "codes_sent = CASE WHEN codes_hour = excluded.codes_hour THEN codes_sent + 1 ELSE 1 END, "
            "codes_hour = excluded.codes_hour")
        .Bind(call.AreaId())
        .Bind(email)
        .Bind(code)
        .Bind(hour)
        .Run();
    std::string const body =
        OrDefault(call.Field("str2"), "Here is the code to enter in the device code screen of the app: ") +
        code + "<br />\r\n" +
        OrDefault(call.Field("str3"),
                  "Please ensure it is entered on the device for which you registered the app.") +
        "<br />\r\n" +
        OrDefault(
            call.Field("str4"),
            "If you did not request to register on Quillora, then please delete and ignore this email.") +
        "\r\n";
    // The subject in the language the program names, as its texts of the body are.
    std::string const subject = TranslatedText(call.settings.dataFolder, call.Field("Native"),
                                               OrDefault(call.Field("str1"), "Quillora") + " device code");
    call.Mail(email, subject, "DeviceCode", body);
    return Reply();
}

Reply VerifyCode(Call& call)
{
    std::string const email = CallerEmail(call, "Email");
    std::string const code(TrimBlanks(call.Field("DeviceID")));
    auto account =
        call.db.Prepare("SELECT latest_code, failed_checks FROM accounts WHERE area = ? AND email = ?");
    bool const known = account.Bind(call.AreaId()).Bind(email).Step();
    if (known && !account.IsNull(0) && !code.empty() && account.Text(0) == code) {
        call.db
            .Prepare("UPDATE accounts SET verified_code = latest_code, device = ?, failed_checks = 0 "
                     "WHERE area = ? AND email = ?")
            .Bind(call.Field("DeviceID2"))
            .Bind(call.AreaId())
            .Bind(email)
            .Run();
        return Reply();
    }
    if (known) {
        // Wrong guesses use up the latest code; a verified code stays valid.
        call.db
            .Prepare("UPDATE accounts SET failed_checks = failed_checks + 1, "
                     "latest_code = CASE WHEN failed_checks + 1 >= ? THEN NULL ELSE latest_code END "
                     "WHERE area = ? AND email = ?")
            .Bind(kChecksPerCode)
            .Bind(call.AreaId())
            .Bind(email)
            .Run();
        call.keepChangesOnRefusal = true;
    }
    call.wrongCode = true;
    return Reply::Refusal("DeviceID", "This is not the latest code sent to this address");
}

Reply ReadUserName(Call& call)
{
    auto account = call.db.Prepare("SELECT name, opt_in FROM accounts WHERE area = ? AND email = ?");
    account.Bind(call.AreaId()).Bind(call.account).Step();
    Reply reply;
    reply.Add("Name", account.Text(0));
    reply.Add("OptIn", account.Text(1));
    return reply;
}

Reply Personal(Call& call)
{
    std::string const& name = call.Field("Name");
    std::string const& optIn = call.Field("OptIn");
    if (name.size() > kLongestPersonalName)
        return Reply::Refusal("Name", "The name is too long. Please shorten it.");
    if (!CanCarryValue(name))
        return Reply::Refusal("Name", kCannotCarry);
    if (!CanCarryValue(optIn) || optIn.size() > 8)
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
