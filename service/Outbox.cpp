/*
 * Keeps outgoing mails as rows of the mails table and mirrors each one as a text file in an outbox
 * folder. Queue inserts a row and returns its id. Unfiled pages through rows whose file is not yet
 * written; File writes such a file through a staging path in the ".writing" sibling folder;
 * MarkFiled records that; PutOnDisc flushes a batch of written files to disc. Waiting pages
 * through filed mails that still await the mail server, and MarkDelivered records the server's
 * verdict only while the row is still waiting. OutboxFileText builds the file's text, and
 * SmtpMessageText builds the message handed to the server.
 */
#include "service/Outbox.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "platform/files/DurableWrite.h"
#include "service/Base64Text.h"
#include "service/Database.h"

namespace service {

namespace {

// Every line ends with CR LF, as SMTP needs.
std::string WithCrLf(std::string const& text)
{
    // A bare LF gains a CR and an existing CR LF is kept as is, so "a\nb\r\nc" becomes
    // "a\r\nb\r\nc". A lone CR is left unchanged.
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// The trailing space lets a WHERE clause be appended directly. ReadMail reads the columns by these
// positions, so the two must change together.
char const* const kMailColumns =
    "SELECT id, area, recipient, subject, kind, body, sender, delivery, delivery_note FROM mails ";

MailMessage ReadMail(Statement const& row)
{
    MailMessage message;
    message.id = row.Int(0);
    message.area = row.Text(1);
    message.to = row.Text(2);
    message.subject = row.Text(3);
    message.kind = row.Text(4);
    message.body = row.Text(5);
    message.sender = row.Text(6);
    // The stored integer is cast straight back to Delivery, so it must be a value that Queue or
    // MarkDelivered wrote.
    message.delivery = static_cast<Delivery>(row.Int(7));
    message.deliveryNote = row.Text(8);
    return message;
}

} // namespace

// Header lines, then an empty line, then the body. A Delivery line is added only for a state other
// than None. In the Waiting state it carries the note in parentheses only when the note is
// non-empty.
std::string OutboxFileText(MailMessage const& message)
{
    std::string delivery;
    switch (message.delivery) {
    case Delivery::None:
        break;
    case Delivery::Waiting:
        delivery = "\r\nDelivery: waiting for the mail server";
        if (!message.deliveryNote.empty())
            delivery += " (last try " + message.deliveryNote + ")";
        break;
    case Delivery::Accepted:
        delivery = "\r\nDelivery: accepted by the mail server " + message.deliveryNote;
        break;
    case Delivery::Refused:
        delivery = "\r\nDelivery: refused by the mail server " + message.deliveryNote;
        break;
    }
    return "To: " + message.to + "\r\nSubject: " + message.subject + "\r\nKind: " + message.kind +
        "\r\nArea: " + message.area + delivery + "\r\n\r\n" + message.body;
}

// Formats the moment in UTC with a fixed "+0000" offset. gmtime_r is used so that concurrent
// callers do not share a static tm.
std::string MailDate(std::time_t moment)
{
    char date[64];
    std::tm utc{};
    gmtime_r(&moment, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return date;
}

// The subject is sent as a Base64 UTF-8 encoded word, so non-ASCII text survives header rules. The
// body is sent as 8bit HTML with CR LF line ends and a final CR LF. The Date is taken when this is
// called, not when the mail was queued.
std::string SmtpMessageText(MailMessage const& message, std::string const& from)
{
    return "Date: " + MailDate(std::time(nullptr)) + "\r\nFrom: <" + from + ">\r\nTo: <" + message.to +
        ">\r\nSubject: =?UTF-8?B?" + Base64Text(message.subject) +
        "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n" +
        WithCrLf(message.body) + "\r\n";
}

Outbox::Outbox(std::string outboxFolder)
    : folder(std::move(outboxFolder))
    , writing(folder + ".writing")
{
    // The staging folder sits beside the outbox, named with ".writing" appended.
    std::filesystem::create_directories(folder);
    // Files half written before a stop are written again from their rows.
    std::filesystem::remove_all(writing);
    // Recreated empty, so every staging file present after start-up belongs to this run.
    std::filesystem::create_directories(writing);
}

int64_t Outbox::Queue(Database& db, MailMessage const& message)
{
    db.Prepare("INSERT INTO mails(area, recipient, subject, kind, body, sender, delivery) "
               "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .Bind(message.area)
        .Bind(message.to)
        .Bind(message.subject)
        .Bind(message.kind)
        .Bind(message.body)
        .Bind(message.sender)
        .Bind(static_cast<int64_t>(message.delivery))
        .Run();
    // The new row's id also names its outbox file (see FileName).
    return db.LastInsertId();
}

std::optional<MailMessage> Outbox::LatestTo(Database& db, std::string const& to)
{
    // The newest mail to that recipient, by id. An empty result means none was ever queued.
    auto mail =
        db.Prepare((std::string(kMailColumns) + "WHERE recipient = ? ORDER BY id DESC LIMIT 1").c_str());
    if (!mail.Bind(to).Step())
        return std::nullopt;
    return ReadMail(mail);
}

// Pages in ascending id order: pass the last id of one page as after to get the next page, and 0
// to start from the beginning. count caps the page size.
std::vector<MailMessage> Outbox::Unfiled(Database& db, int64_t after, int count)
{
    std::vector<MailMessage> messages;
    auto pending =
        db.Prepare((std::string(kMailColumns) + "WHERE filed = 0 AND id > ? ORDER BY id LIMIT ?").c_str());
    pending.Bind(after).Bind(count);
    while (pending.Step())
        messages.push_back(ReadMail(pending));
    return messages;
}

void Outbox::MarkFiled(Database& db, int64_t id)
{
    db.Prepare("UPDATE mails SET filed = 1 WHERE id = ?").Bind(id).Run();
}

// Only rows whose stored delivery is 1 and that are already filed, so a mail is offered for
// delivery only after its outbox file exists.
std::vector<MailMessage> Outbox::Waiting(Database& db, int64_t after, int count)
{
    std::vector<MailMessage> messages;
    auto waiting = db.Prepare(
        (std::string(kMailColumns) + "WHERE delivery = 1 AND filed = 1 AND id > ? ORDER BY id LIMIT ?")
            .c_str());
    waiting.Bind(after).Bind(count);
    while (waiting.Step())
        messages.push_back(ReadMail(waiting));
    return messages;
}

// The update applies only while the row's delivery is still 1. A second verdict for the same mail
// therefore changes nothing and returns false, which tells the caller whether this call set the
// verdict.
bool Outbox::MarkDelivered(Database& db, MailMessage const& message)
{
    db.Prepare("UPDATE mails SET delivery = ?, delivery_note = ? WHERE id = ? AND delivery = 1")
        .Bind(static_cast<int64_t>(message.delivery))
        .Bind(message.deliveryNote)
        .Bind(message.id)
        .Run();
    return db.Changes() == 1;
}

std::string Outbox::FileName(int64_t id) const
{
    char name[32];
    // The id is zero-padded to ten digits, so names sort the way ids do: id 42 gives
    // "/0000000042.txt". The leading slash is there so the name can be appended to a folder.
    std::snprintf(name, sizeof name, "/%010lld.txt", static_cast<long long>(id));
    return name;
}

bool Outbox::File(MailMessage const& message, bool forLater) const
{
    std::string const name = FileName(message.id);
    std::string const text = OutboxFileText(message);
    platform::files::ByteRange const bytes{text.data(), text.size()};
    // The text is written through the same name inside the staging folder before it replaces the
    // outbox file. forLater chooses the ReplaceWholeForLater variant instead of ReplaceWhole. An
    // empty Failure string means success.
    std::string const failed =
        (forLater ? platform::files::ReplaceWholeForLater(folder + name, &bytes, 1, writing + name)
                  : platform::files::ReplaceWhole(folder + name, &bytes, 1, writing + name))
            .Failure();
    if (!failed.empty()) {
        std::cerr << "quillora-service: " << failed << "\n";
        return false;
    }
    return true;
}

bool Outbox::PutOnDisc(std::vector<int64_t> const& ids) const
{
    std::vector<std::string> paths;
    paths.reserve(ids.size());
    for (int64_t id : ids)
        paths.push_back(folder + FileName(id));
    std::string failed;
    // A non-zero result is an errno value, and failed names the path it concerns. One failure
    // makes the whole batch report false.
    if (int const err = platform::files::PutOnDisc(paths, failed)) {
        std::cerr << "quillora-service: cannot put " << failed << " on disc: " << std::strerror(err) << "\n";
        return false;
    }
    return true;
}

} // namespace service
