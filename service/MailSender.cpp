#include "service/MailSender.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>

#include "service/Database.h"

namespace service {

namespace {

// Messages read from the database at once.
constexpr int kBatch = 32;
// How long a stop waits for the server's answer to a message sent whole, so that a message the
// server accepts is marked and never sent again.
constexpr std::chrono::milliseconds kAcceptanceWait{500};

// What one exchange came to: the message's new state, whether the server answered at all, and
// whether it refused the service's own settings (a login, TLS) rather than the message.
struct Outcome {
    Delivery delivery = Delivery::Waiting;
    std::string note;
    std::string reason; // of a mail not accepted, without the moment
    bool answered = false;
    bool settings = false;
};

// Answers about the service's login or encryption: 530 (authentication or TLS required), 534
// (mechanism too weak), 535 (credentials refused), 538 (encryption required).
bool RefusesTheSettings(CURLcode result, long code)
{
    return result == CURLE_LOGIN_DENIED || result == CURLE_USE_SSL_FAILED || code == 530 || code == 534 ||
        code == 535 || code == 538;
}

} // namespace

// One multi handle for the sender's life, so that a stop can wake its wait on the server, and the
// connection's socket known, so that a stop can cut it: no wait for the server, not even for the
// reply to QUIT that the library awaits when it closes the session.
struct MailSender::Exchange {
    Exchange()
        : multi(curl_multi_init())
    {
    }
    ~Exchange() { curl_multi_cleanup(multi); }
    Exchange(Exchange const&) = delete;
    Exchange& operator=(Exchange const&) = delete;

    void Interrupt()
    {
        {
            ZEP::MutexLock guard(socketLock);
            interrupted = true;
            if (!accepting)
                Cut();
        }
        curl_multi_wakeup(multi);
    }

    void Cut() ZEP_REQUIRES(socketLock)
    {
        if (socket != CURL_SOCKET_BAD)
            ::shutdown(socket, SHUT_RDWR);
    }

    void Accepting(bool now)
    {
        ZEP::MutexLock guard(socketLock);
        accepting = now;
        if (!now && interrupted)
            Cut();
    }

    struct Upload {
        Exchange& exchange;
        std::string const& text;
        size_t at = 0;
        bool whole = false; // the message was sent to its end
    };

    static size_t ReadUpload(char* buffer, size_t size, size_t count, void* user)
    {
        auto* upload = static_cast<Upload*>(user);
        size_t const n = std::min(size * count, upload->text.size() - upload->at);
        upload->text.copy(buffer, n, upload->at);
        upload->at += n;
        // The whole message is on its way: what is left is the server's answer.
        if (n == 0) {
            upload->whole = true;
            upload->exchange.Accepting(true);
        }
        return n;
    }

    static curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address)
    {
        auto* exchange = static_cast<Exchange*>(user);
        ZEP::MutexLock guard(exchange->socketLock);
        if (exchange->interrupted)
            return CURL_SOCKET_BAD;
        exchange->socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        return exchange->socket;
    }

    static int CloseSocket(void* user, curl_socket_t closed)
    {
        auto* exchange = static_cast<Exchange*>(user);
        ZEP::MutexLock guard(exchange->socketLock);
        if (exchange->socket == closed)
            exchange->socket = CURL_SOCKET_BAD;
        return ::close(closed);
    }

    // Sends one message; a stop ends it as not sent.
    Outcome Send(SmtpSettings const& smtp, MailMessage const& message)
    {
        Outcome outcome;
        CURL* curl = curl_easy_init();
        if (!multi || !curl) {
            curl_easy_cleanup(curl);
            outcome.note = "the mail library could not start";
            return outcome;
        }
        std::string const text = SmtpMessageText(message, smtp.from);
        Upload upload{*this, text};
        char error[CURL_ERROR_SIZE] = "";
        curl_slist* recipients = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
        curl_easy_setopt(curl, CURLOPT_URL, smtp.url.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + smtp.from + ">").c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // One session a message, ended with QUIT.
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
        if (!smtp.user.empty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, smtp.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, smtp.password.c_str());
        }
        curl_multi_add_handle(multi, curl);
        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        int running = 1;
        auto answerBy = std::chrono::steady_clock::time_point::max();
        while (true) {
            int wait = 1000;
            if (interrupted) {
                // A message sent whole gets a moment for its answer; anything else ends at once.
                ZEP::MutexLock guard(socketLock);
                auto const now = std::chrono::steady_clock::now();
                if (answerBy == std::chrono::steady_clock::time_point::max())
                    answerBy = now + kAcceptanceWait;
                if (!accepting || now >= answerBy)
                    break;
                wait = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(answerBy - now).count() + 1);
            }
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            if (CURLMsg* done = curl_multi_info_read(multi, &left); done && done->msg == CURLMSG_DONE) {
                result = done->data.result;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, wait, nullptr);
        }
        // From here on, a stop waits for nothing: not for the answer to QUIT either.
        Accepting(false);
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_multi_remove_handle(multi, curl);
        curl_slist_free_all(recipients);
        curl_easy_cleanup(curl);

        std::string const when = "on " + MailDate(std::time(nullptr));
        outcome.answered = code >= 200;
        if (result == CURLE_OK) {
            outcome.delivery = Delivery::Accepted;
            outcome.note = when + " (" + std::to_string(code) + ")";
            return outcome;
        }
        outcome.reason = *error ? error : curl_easy_strerror(result);
        // The server's code, where the library's words leave it out.
        if (outcome.answered && outcome.reason.find(std::to_string(code)) == std::string::npos)
            outcome.reason += " (" + std::to_string(code) + ")";
        // A sender, a recipient or a message the server refuses for good is not offered again;
        // anything else (no answer, try later, the service's login or TLS refused) is.
        outcome.settings = RefusesTheSettings(result, code);
        if (!outcome.settings && code >= 500 && code < 600 && (result == CURLE_SEND_ERROR || upload.whole))
            outcome.delivery = Delivery::Refused;
        outcome.note = when + ": " + outcome.reason;
        return outcome;
    }

    CURLM* const multi;
    std::atomic<bool> interrupted{false};
    ZEP::Mutex socketLock;
    curl_socket_t socket ZEP_GUARDED_BY(socketLock) = CURL_SOCKET_BAD; // of the session under way
    bool accepting ZEP_GUARDED_BY(socketLock) = false; // the message is sent whole, its answer awaited
};

MailSender::MailSender(SmtpSettings settings, std::string database, Outbox const& files, ZEP::Mutex& changes,
                       Checkpointer& folding)
    : smtp(std::move(settings))
    , databasePath(std::move(database))
    , outbox(files)
    , writeLock(changes)
    , checkpointer(folding)
{
}

MailSender::~MailSender()
{
    Stop();
    if (worker.joinable())
        worker.join();
}

void MailSender::Start()
{
    ZEP::MutexLock guard(lock);
    if (smtp.url.empty() || stopping || worker.joinable())
        return;
    exchange = std::make_unique<Exchange>();
    due = true;
    worker = std::thread([this] { Run(); });
}

void MailSender::Wake()
{
    {
        ZEP::MutexLock guard(lock);
        due = true;
    }
    wake.notify_all();
}

void MailSender::Stop()
{
    {
        ZEP::MutexLock guard(lock);
        stopping = true;
        if (exchange)
            exchange->Interrupt();
    }
    wake.notify_all();
}

void MailSender::Run()
{
    std::unique_ptr<Database> db;
    int failures = 0;
    auto retryAt = std::chrono::steady_clock::time_point::min();
    while (true) {
        int64_t from = 0;
        {
            ZEP::MutexLock guard(lock);
            if (failures == 0) {
                wake.wait(guard.Native(), [this]() ZEP_REQUIRES(lock) { return stopping || due; });
            } else {
                // The mail that has to wait is tried again after the pause. New mail goes at once
                // while the server answers; when it does not, new mail waits for the pause too.
                wake.wait_until(guard.Native(), retryAt,
                                [this]() ZEP_REQUIRES(lock) { return stopping || (due && serverAnswers); });
            }
            if (stopping)
                return;
            if (failures > 0 && std::chrono::steady_clock::now() < retryAt)
                from = reached;
            due = false;
        }
        Pass pass = Pass::Retry;
        try {
            if (!db) {
                db = std::make_unique<Database>(databasePath);
                checkpointer.Watch(*db);
            }
            pass = SendWaiting(*db, *exchange, from);
        } catch (DatabaseError const& error) {
            std::cerr << "quillora-service: mail not sent: " << databasePath << ": " << error.what()
                      << "; it waits until the database can be read and written\n";
            db.reset();
        }
        if (pass == Pass::Stopped)
            return;
        // A pass over new mail only leaves the pause of the mail before it as it was.
        if (from != 0 && failures > 0)
            continue;
        failures = pass == Pass::Retry ? failures + 1 : 0;
        retryAt = std::chrono::steady_clock::now() +
            std::min(std::chrono::seconds(1 << std::min(std::max(failures, 1) - 1, 4)), kLongestPause);
    }
}

bool MailSender::Record(Database& db, MailMessage const& message, std::vector<int64_t>& told)
{
    try {
        ZEP::MutexLock changing(writeLock);
        // A kill before the commit leaves the row waiting: the mail goes once more, and its file
        // never keeps saying it waits.
        Transaction marking(db);
        if (!Outbox::MarkDelivered(db, message))
            return true; // its row no longer waits (a reset)
        if (!outbox.File(message, true))
            return false;
        marking.Commit();
        told.push_back(message.id);
        return true;
    } catch (DatabaseError const& error) {
        std::cerr << "quillora-service: mail " << message.id << " to " << message.to << ": "
                  << "what the mail server said (" << message.deliveryNote << ") cannot be recorded in "
                  << databasePath << ": " << error.what() << "; free space on its disc or mend the file";
        if (message.delivery != Delivery::Waiting)
            std::cerr << " (the mail is not offered again while the service runs)";
        std::cerr << "\n";
        return false;
    }
}

MailSender::Pass MailSender::SendWaiting(Database& db, Exchange& through, int64_t from)
{
    serverAnswers = true;
    Pass pass = Pass::Done;
    std::vector<int64_t> told;
    // What the server said of a mail is recorded again before anything else is sent.
    for (auto it = unrecorded.begin(); it != unrecorded.end();) {
        if (Record(db, it->second, told)) {
            it = unrecorded.erase(it);
        } else {
            pass = Pass::Retry;
            ++it;
        }
    }
    outbox.PutOnDisc(told);
    int64_t after = from;
    while (true) {
        auto const batch = Outbox::Waiting(db, after, kBatch);
        if (batch.empty())
            return pass;
        told.clear();
        bool unanswered = false;
        for (MailMessage message : batch) {
            after = message.id;
            reached = std::max(reached, message.id);
            if (unrecorded.count(message.id))
                continue;
            Outcome outcome = through.Send(smtp, message);
            // A message the server took or refused before the stop is marked all the same.
            if (through.interrupted && outcome.delivery == Delivery::Waiting)
                break;
            if (outcome.settings) {
                if (outcome.reason != settingsTold)
                    std::cerr << "quillora-service: the mail server " << smtp.url
                              << " refuses the service's login or encryption (" << outcome.reason
                              << "): set QUILLORA_SMTP_USER and QUILLORA_SMTP_PASSWORD to an account of "
                                 "that server, or name a server that takes this one, and start the "
                                 "service again; the mail waits\n";
                settingsTold = outcome.reason;
            } else if (outcome.delivery == Delivery::Waiting && pass != Pass::Retry) {
                // One line a pass, for the first mail that has to wait.
                std::cerr << "quillora-service: mail " << message.id << " not sent yet: " << outcome.note
                          << "\n";
            }
            if (outcome.delivery == Delivery::Waiting)
                pass = Pass::Retry;
            message.delivery = outcome.delivery;
            message.deliveryNote = std::move(outcome.note);
            if (!Record(db, message, told)) {
                pass = Pass::Retry;
                // Kept in memory, so that a mail the server answered for good is not offered again.
                if (message.delivery != Delivery::Waiting)
                    unrecorded.emplace(message.id, std::move(message));
            }
            // A server that does not answer, or refuses the service's settings, is not asked for
            // the next message before the pause.
            unanswered = (!outcome.answered || outcome.settings) && outcome.delivery == Delivery::Waiting;
            if (unanswered)
                serverAnswers = false;
            if (unanswered || through.interrupted)
                break;
        }
        outbox.PutOnDisc(told);
        if (through.interrupted)
            return Pass::Stopped;
        if (unanswered)
            return pass;
    }
}

} // namespace service
