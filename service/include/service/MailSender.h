// Sends filed mail through the SMTP server, one message at a time in id order, on a thread of its
// own. The rows are the queue: a mail waits in the database, through stops and crashes, until the
// server has accepted or refused it, and only then is its row marked and its outbox file written
// again to say so; one whose acceptance was cut short by a crash may go twice, none goes never.
// When the server cannot be reached or asks to try later, the waiting mail is tried again after a
// pause that grows to kLongestPause. A stop ends the exchange under way at once, but for a
// moment's wait for the server's answer to a message it has whole.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/Outbox.h"

namespace service {

class Database;

class MailSender {
public:
    static constexpr std::chrono::seconds kLongestPause{16};

    // The database file is opened again by the sender; its changes are made under writeLock.
    MailSender(SmtpSettings settings, std::string databasePath, Outbox const& outbox, std::mutex& writeLock);
    ~MailSender();
    MailSender(MailSender const&) = delete;
    MailSender& operator=(MailSender const&) = delete;

    // Starts sending what waits (nothing without a server).
    void Start();
    // Mail was filed.
    void Wake();
    // Ends the exchange under way and the sending; what was not accepted waits for the next start.
    // Returns at once; the thread ends within a moment.
    void Stop();

private:
    struct Exchange; // the transfer of one message
    enum class Pass { Done, Retry, Stopped };

    void Run();
    // Sends every waiting mail once.
    Pass SendWaiting(Database& db, Exchange& exchange);

    SmtpSettings const smtp;
    std::string const databasePath;
    Outbox const& outbox;
    std::mutex& writeLock;
    std::mutex lock;
    std::condition_variable wake;
    bool due = false;
    bool stopping = false;
    std::unique_ptr<Exchange> exchange; // once started
    std::thread worker;
};

} // namespace service
