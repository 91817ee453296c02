// Every e-mail the service sends: recorded in the database with the change that caused it,
// written as one file per message into <state>/outbox/, and, when an SMTP server is set,
// sent through it by a worker thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace service {

class Database;

struct MailMessage {
    int64_t id = 0;
    std::string area; // "php" or "test/php"
    std::string to;
    std::string subject;
    std::string kind;
    std::string body;
};

struct SmtpSettings {
    std::string url; // smtp://host:port; empty: no sending
    std::string from;
    std::string user;
    std::string password;
};

// The text of a message's outbox file: To, Subject, Kind and Area lines, an empty line, the body.
std::string OutboxFileText(MailMessage const& message);
// The RFC 5322 text sent to the SMTP server.
std::string SmtpMessageText(MailMessage const& message, std::string const& from);

class Outbox {
public:
    Outbox(std::string folder, SmtpSettings smtp);
    ~Outbox();
    Outbox(Outbox const&) = delete;
    Outbox& operator=(Outbox const&) = delete;

    // Records a message in the caller's open transaction.
    static void Queue(Database& db, MailMessage const& message);
    // The newest message recorded for that address.
    static std::optional<MailMessage> LatestTo(Database& db, std::string const& to);
    // Writes the file of every recorded message that has none yet (after the transaction) and
    // hands it to the SMTP worker.
    void Deliver(Database& db);
    std::string const& Folder() const { return folder; }

private:
    void SendLoop();
    void Send(MailMessage const& message);

    std::string folder;
    SmtpSettings smtp;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<MailMessage> waiting;
    bool stopping = false;
    std::thread worker;
};

} // namespace service
