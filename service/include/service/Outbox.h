// Every e-mail the service sends: recorded in the database with the change that caused it,
// written as one file per message beside <state>/outbox/ and renamed into it, and, when an SMTP
// server is set, sent through it by a worker thread that reads each message by its id.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace service {

class Database;

struct MailMessage {
    int64_t id = 0;
    std::string sender; // the account, or the caller, whose request wrote it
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
    // The database file is opened again by the SMTP worker, to read the messages it sends.
    Outbox(std::string folder, std::string databasePath, SmtpSettings smtp);
    ~Outbox();
    Outbox(Outbox const&) = delete;
    Outbox& operator=(Outbox const&) = delete;

    // Records a message in the caller's open transaction; its id.
    static int64_t Queue(Database& db, MailMessage const& message);
    // The newest message recorded for that address.
    static std::optional<MailMessage> LatestTo(Database& db, std::string const& to);
    // At most `count` recorded messages without a file, of ids above `after`, in id order.
    static std::vector<MailMessage> Unfiled(Database& db, int64_t after, int count);
    static void MarkFiled(Database& db, int64_t id);
    // Writes the message's file; false (with a line on stderr) when it could not be written. For
    // later: the file is whole in the outbox at once and on disc once PutOnDisc has it; until then
    // its row is not marked filed, so that a crash has it written again.
    bool File(MailMessage const& message, bool forLater = false) const;
    // Puts the files of those messages on disc; false (with a line on stderr) when it failed.
    bool PutOnDisc(std::vector<int64_t> const& ids) const;
    // Hands filed messages to the SMTP worker, when there is one.
    void Send(std::vector<int64_t> const& ids);
    std::string const& Folder() const { return folder; }

private:
    std::string FileName(int64_t id) const;
    void SendLoop();
    void SendOne(Database& db, int64_t id);

    std::string folder;
    std::string writing; // beside the folder, on the same file system
    std::string databasePath;
    SmtpSettings smtp;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<int64_t> waiting;
    bool stopping = false;
    std::thread worker;
};

} // namespace service
