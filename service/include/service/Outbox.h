// Every e-mail the service sends: recorded in the database with the change that caused it and
// written as one file per message beside <state>/outbox/ and renamed into it. When an SMTP server
// is set, its row waits for the server (MailSender) and its file says what became of it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace service {

class Database;

// What became of a mail at the SMTP server; the numbers are those of the database.
enum class Delivery {
    None = 0, // no server was set when it was written
    Waiting = 1, // not yet accepted
    Accepted = 2,
    Refused = 3, // refused for good
};

struct MailMessage {
    int64_t id = 0;
    std::string sender; // the account, or the caller, whose request wrote it
    std::string area; // "php" or "test/php"
    std::string to;
    std::string subject;
    std::string kind;
    std::string body;
    Delivery delivery = Delivery::None;
    std::string deliveryNote; // when and how the server last answered, or why it could not
};

struct SmtpSettings {
    std::string url; // smtp://host:port; empty: no sending
    std::string from;
    std::string user;
    std::string password;
};

// The text of a message's outbox file: To, Subject, Kind and Area lines, with a server a Delivery
// line, an empty line, the body.
std::string OutboxFileText(MailMessage const& message);
// A moment as a mail's Date header gives it, in UTC.
std::string MailDate(std::time_t moment);
// The RFC 5322 text sent to the SMTP server.
std::string SmtpMessageText(MailMessage const& message, std::string const& from);

class Outbox {
public:
    explicit Outbox(std::string folder);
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
    // At most `count` filed messages waiting for the SMTP server, of ids above `after`, in id order.
    static std::vector<MailMessage> Waiting(Database& db, int64_t after, int count);
    // Records what became of a waiting message; false when its row no longer waits (a reset).
    static bool MarkDelivered(Database& db, MailMessage const& message);
    std::string const& Folder() const { return folder; }

private:
    std::string FileName(int64_t id) const;

    std::string folder;
    std::string writing; // beside the folder, on the same file system
};

} // namespace service
