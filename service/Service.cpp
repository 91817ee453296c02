// The service's endpoints and its life: the table of endpoints, the handling of one request on
// a connection of its own (reading) or the connection of the changes (under writeLock), and the
// test hooks. The schema is Schema's, the filing of mail MailFiling's, its sending MailSender's.
#include "service/Service.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>

#include <sqlite3.h>
#include <sys/stat.h>

#include "rules/TextRules.h"
#include "service/Database.h"
#include "service/Handlers.h"
#include "service/MailFiling.h"
#include "service/Schema.h"

namespace service {

namespace {

// Idle reading connections kept: as many as requests are served at once by default, so that
// clients at once never open a connection, read its schema and prepare its statements anew.
constexpr size_t kIdleReaders = 128;

struct Endpoint {
    char const* name;
    Handler handler;
    // The fields that identify the caller; none for the endpoints that make an account.
    char const* emailField;
    char const* codeField;
    bool reads; // only reads: runs beside the others
    // The fields of the address whose code it checks and of the code checked ("" for none).
    char const* addressField;
    char const* guessField;
};

Endpoint const kEndpoints[] = {
    {"getproductions", GetProductions, "Rg", "DeviceID", true, "Rg", "DeviceID"},
    {"getproduction", GetProduction, "Rg", "DeviceID", true, "Rg", "DeviceID"},
    {"acceptinvite", AcceptInvite, "Rg", "DeviceID", false, "Rg", "DeviceID"},
    {"productioncode", ProductionCode, "Rg", "DeviceID", false, "Rg", "DeviceID"},
    {"commitproduction", CommitProduction, "Rg", "DeviceID", false, "Rg", "DeviceID"},
    {"sendnotification", SendNotification, "Rg", "DeviceID", false, "Rg", "DeviceID"},
    {"queryrecordings", QueryRecordings, "Rg", "ID", true, "Rg", "ID"},
    {"getrecordings", GetRecordings, "Rg", "ID", true, "Rg", "ID"},
    {"recordings", Recordings, "Rg", "ID", false, "Rg", "ID"},
    {"mixes", Mixes, "Rg", "ID", false, "Rg", "ID"},
    {"getmix", GetMix, "Rg", "ID", true, "Rg", "ID"},
    {"gettranslations", GetTranslations, "Rg", "DeviceID", true, "Rg", "DeviceID"},
    {"read_username", ReadUserName, "Email", "DeviceID", true, "Email", "DeviceID"},
    {"register", Register, nullptr, nullptr, false, "", ""},
    {"verifycode", VerifyCode, nullptr, nullptr, false, "Email", "DeviceID"},
    {"personal", Personal, "Email", "DeviceID", false, "Email", "DeviceID"},
    {"problemreport", ProblemReport, "Email", "DeviceID", false, "Email", "DeviceID"},
};

// Subjects come from requests: control characters become blanks, so no header can be added.
std::string HeaderText(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

} // namespace

std::string AreaPrefix(Area area) { return area == Area::Test ? "test/php" : "php"; }

std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string NewCode(Database& db, char letter, char const* existsQuery)
{
    static std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string code(1, letter);
        for (int i = 0; i < 9; ++i)
            code += static_cast<char>('0' + digit(device));
        auto exists = db.Prepare(existsQuery);
        if (!exists.Bind(code).Step())
            return code;
    }
    throw DatabaseError("No free code found");
}

std::vector<std::string> Split(std::string const& text, char separator)
{
    std::vector<std::string> items;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos)
            end = text.size();
        items.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

void Call::Mail(std::string const& to, std::string const& subject, std::string const& kind,
                std::string const& body)
{
    if (body.size() > kMaxMailBody)
        throw Refused{"Msg1", "The message is longer than 65536 bytes"};
    mailBytes += body.size() + subject.size();
    if (mailBytes > kMaxMailPerRequest)
        throw Refused{"Msg1", "This would send more mail at once than the service takes (4 MiB)"};
    MailMessage message;
    // A caller without an account is bounded as a caller.
    message.sender = account.empty() ? "caller " + caller : account;
    message.area = AreaPrefix(area);
    message.to = to;
    message.subject = HeaderText(subject);
    message.kind = kind;
    message.body = body;
    // With a server, it waits for the server from the start: after a crash too.
    if (!settings.smtp.url.empty())
        message.delivery = Delivery::Waiting;
    lastMail = Outbox::Queue(db, message);
    message.id = lastMail;
    if (++mailed <= settings.mail.filedAtOnce)
        mails.push_back(std::move(message));
    else
        mails.clear();
}

std::string VerifiedAccount(Call& call, std::string const& emailField, std::string const& codeField)
{
    std::string_view const address = rules::TrimBlanks(call.Field(emailField));
    std::string const code(rules::TrimBlanks(call.Field(codeField)));
    if (address.empty() || code.empty())
        return {};
    std::string const email = LowerCase(std::string(address));
    auto account =
        call.db.Prepare("SELECT 1 FROM accounts WHERE area = ? AND email = ? AND verified_code = ?");
    return account.Bind(call.AreaId()).Bind(email).Bind(code).Step() ? email : std::string();
}

namespace {

// Whether this thread makes a request's change; a stop ends such a change, and its transaction is
// rolled back, so that a stop never waits for a long change and never keeps half of one.
thread_local bool changing = false;

class Changing {
public:
    Changing() { changing = true; }
    ~Changing() { changing = false; }
    Changing(Changing const&) = delete;
    Changing& operator=(Changing const&) = delete;
};

} // namespace

int Service::Halting(void* service)
{
    return changing && static_cast<Service*>(service)->stopping.load(std::memory_order_relaxed) ? 1 : 0;
}

std::unique_ptr<Database> Service::Open()
{
    auto connection = std::make_unique<Database>(settings.stateFolder + "/service.db");
    sqlite3_progress_handler(connection->Handle(), 1000, &Service::Halting, this);
    checkpointer.Watch(*connection);
    return connection;
}

Service::Service(ServiceSettings serviceSettings)
    : settings(std::move(serviceSettings))
    , stateLock(settings.stateFolder)
    , checkpointer(settings.stateFolder + "/service.db")
    , db(Open())
    , attempts(settings.attempts)
    , mailLimits(settings.mail)
    , outbox(settings.stateFolder + "/outbox")
    , sender(settings.smtp, settings.stateFolder + "/service.db", outbox, writeLock, checkpointer)
    , pieces(settings.stateFolder + "/pieces")
    , filing(settings.stateFolder + "/service.db", *db, writeLock, mailLimits, outbox, sender)
{
    // Device codes, invitations and recordings: the folder is its user's alone.
    for (char const* folder : {"", "/outbox", "/outbox.writing", "/pieces"})
        ::chmod((settings.stateFolder + folder).c_str(), 0700);
    for (char const* file : {"/service.db", "/service.db-wal", "/service.db-shm"})
        ::chmod((settings.stateFolder + file).c_str(), 0600);
    // The pages of the changes' connection kept in memory (16 MiB, SQLite's own default 2 MiB): a
    // 1,000-person commit then reads its indexes from disc a quarter as often and holds the one
    // turn to write about a quarter less long.
    db->Exec("PRAGMA cache_size=-16384");
    Schema::Prepare(*db);
    pieces.RemoveOrphans(*db);
    auto last = db->Prepare("SELECT coalesce(max(id), 0) FROM mails");
    last.Step();
    filing.Start(last.Int(0));
}

Service::~Service() { Stop(); }

void Service::Stop()
{
    stopping = true;
    filing.Stop();
    sender.Stop();
    checkpointer.Stop();
}

void Service::Opened()
{
    filing.Opened();
    sender.Start();
}

bool Service::MailHandled(std::chrono::milliseconds within) { return filing.Handled(within); }

std::unique_ptr<Database> Service::Borrow()
{
    {
        ZEP::MutexLock guard(poolLock);
        if (!readers.empty()) {
            auto reader = std::move(readers.back());
            readers.pop_back();
            return reader;
        }
    }
    return Open();
}

void Service::Return(std::unique_ptr<Database> reader)
{
    ZEP::MutexLock guard(poolLock);
    if (readers.size() < kIdleReaders)
        readers.push_back(std::move(reader));
}

std::optional<std::string> Service::Handle(Area area, std::string const& endpoint, Form const& form,
                                           std::string const& caller)
{
    auto const* found = std::find_if(std::begin(kEndpoints), std::end(kEndpoints),
                                     [&](Endpoint const& e) { return endpoint == e.name; });
    if (found == std::end(kEndpoints))
        return std::nullopt;

    // A request with an address and a code checks the code; one without either (a program not
    // yet registered) guesses nothing.
    std::string_view const address = rules::TrimBlanks(form.Get(found->addressField));
    bool const guesses =
        *found->guessField && !address.empty() && !rules::TrimBlanks(form.Get(found->guessField)).empty();
    bool const checksLatest = found->handler == VerifyCode;

    Reply reply;
    std::optional<std::string> text; // the reply's text, written once it is known to be carriable
    bool changed = false;
    std::vector<MailMessage> mails;
    {
        // The connection of the changes is held from here to the end of this block, on the paths
        // that change the database.
        std::unique_ptr<Database> reader;
        ZEP::MutexLock writing(writeLock, std::defer_lock);
        Database* changes = nullptr;
        if (found->reads) {
            reader = Borrow();
        } else {
            writing.Lock();
            changes = &*db;
        }
        Database& connection = reader ? *reader : *changes;
        Call call(connection, area, form, settings, pieces);
        call.caller = caller;
        call.bounds = &bounds;
        std::optional<AttemptKeys> keys;
        bool admitted = false;
        // The account the guess check found verified for the very fields the caller is identified by:
        // the row is read once.
        std::optional<std::string> verified;
        try {
            Transaction transaction(connection, found->reads);
            try {
                if (guesses) {
                    // Guesses are counted against the code they are checked against.
                    std::string const email = LowerCase(std::string(address));
                    auto account = connection.Prepare("SELECT latest_code, verified_code, name, opt_in FROM "
                                                      "accounts WHERE area = ? AND email = ?");
                    bool const known = account.Bind(call.AreaId()).Bind(email).Step();
                    int const column = checksLatest ? 0 : 1;
                    std::string const code =
                        known && !account.IsNull(column) ? account.Text(column) : std::string();
                    keys.emplace(AreaPrefix(area) + " " + email, caller, code);
                    bool const right =
                        !code.empty() && code == rules::TrimBlanks(form.Get(found->guessField));
                    admitted = attempts.Admit(*keys, right);
                    if (!admitted)
                        reply = Reply::Refusal("DeviceID", kTooManyWrongCodes);
                    if (!checksLatest && found->emailField &&
                        std::string_view(found->emailField) == found->addressField &&
                        std::string_view(found->codeField) == found->guessField)
                        verified = right ? email : std::string();
                    if (verified && !verified->empty())
                        call.nameAndOptIn.emplace(account.Text(2), account.Text(3));
                }
                if (!reply.Refused() && found->emailField) {
                    call.account = verified ? std::move(*verified)
                                            : VerifiedAccount(call, found->emailField, found->codeField);
                    if (call.account.empty()) {
                        // A request without an address or a code (a program not yet registered)
                        // guessed nothing.
                        call.wrongCode = !rules::TrimBlanks(form.Get(found->emailField)).empty() &&
                            !rules::TrimBlanks(form.Get(found->codeField)).empty();
                        reply = Reply::Refusal("DeviceID", "Not registered");
                    }
                }
                if (!reply.Refused()) {
                    {
                        Changing const change;
                        reply = found->handler(call);
                    }
                    if (!reply.Refused() && !(text = std::move(reply).Written()))
                        reply = Reply::Refusal("Server", "The reply cannot be written");
                }
            } catch (Refused const& refused) {
                reply = Reply::Refusal(refused.field, refused.message);
                text.reset();
                call.keepChangesOnRefusal = false;
            }
            if (!reply.Refused() || call.keepChangesOnRefusal) {
                // The request files its own mail: the filing thread passes over it once it sees it.
                filing.Claim(call.mails, true);
                transaction.Commit();
                changed = call.mailed > 0;
                for (auto const& [upload, label] : call.piecesToRemove)
                    pieces.Remove(upload, label);
                call.piecesWritten.clear();
            }
        } catch (DatabaseError const& error) {
            std::cerr << "quillora-service: " << endpoint << ": " << error.what() << "\n";
            reply = Reply::Refusal("Server", "The service could not keep this change. Please try again.");
            text.reset();
            filing.Claim(call.mails, false);
        }
        for (auto const& [upload, label] : call.piecesWritten)
            pieces.Remove(upload, label);
        if (reader)
            Return(std::move(reader));
        if (admitted && call.wrongCode && !call.account.empty())
            attempts.WrongOtherCode(*keys);
        if (call.collect) {
            try {
                writing.Lock();
                db->Prepare("UPDATE uploads SET collected = 1 WHERE id = ?").Bind(call.collect).Run();
            } catch (DatabaseError const& error) {
                std::cerr << "quillora-service: " << endpoint << ": " << error.what() << "\n";
            }
        }
        mails = std::move(call.mails);
    }
    if (changed)
        filing.Queued(mails);
    return text ? std::move(*text) : reply.Text();
}

void Service::Reset()
{
    filing.Reset([this] {
        ZEP::MutexLock guard(writeLock);
        Transaction transaction(*db);
        for (char const* sql :
             {"DELETE FROM pieces", "DELETE FROM uploads", "DELETE FROM commits", "DELETE FROM notifications",
              "DELETE FROM roles", "DELETE FROM scenes", "DELETE FROM persons", "DELETE FROM characters",
              "DELETE FROM productions", "DELETE FROM accounts", "DELETE FROM reports", "DELETE FROM mails"})
            db->Exec(sql);
        transaction.Commit();
    });
    pieces.RemoveAll();
}

bool Service::SeedAccount(Area area, std::string const& email, std::string const& code,
                          std::string const& name)
{
    std::string const address = LowerCase(email);
    if (!rules::IsEmailAddress(address) || code.empty() || !rules::CanCarryValue(code) ||
        !rules::CanCarryValue(name))
        return false;
    ZEP::MutexLock guard(writeLock);
    db->Prepare(
          "INSERT INTO accounts(area, email, name, latest_code, verified_code) VALUES(?, ?, ?, ?, ?) "
          "ON CONFLICT(area, email) DO UPDATE SET name = excluded.name, latest_code = excluded.latest_code, "
          "verified_code = excluded.verified_code, failed_checks = 0")
        .Bind(static_cast<int64_t>(area))
        .Bind(address)
        .Bind(name)
        .Bind(code)
        .Bind(code)
        .Run();
    return true;
}

std::optional<std::string> Service::LatestMailTo(std::string const& address)
{
    ZEP::MutexLock guard(writeLock);
    auto message = Outbox::LatestTo(*db, LowerCase(address));
    if (!message)
        return std::nullopt;
    return OutboxFileText(*message);
}

} // namespace service
