#include "service/Outbox.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "service/Base64Text.h"
#include "service/Database.h"
#include "service/DurableFile.h"

namespace service {

namespace {

// Every line ends with CR LF, as SMTP needs.
std::string WithCrLf(std::string const& text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

struct Upload {
    std::string const& text;
    size_t at = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    size_t const n = std::min(size * count, upload->text.size() - upload->at);
    upload->text.copy(buffer, n, upload->at);
    upload->at += n;
    return n;
}

char const* const kMailColumns = "SELECT id, area, recipient, subject, kind, body, sender FROM mails ";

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
    return message;
}

} // namespace

std::string OutboxFileText(MailMessage const& message)
{
    return "To: " + message.to + "\r\nSubject: " + message.subject + "\r\nKind: " + message.kind +
        "\r\nArea: " + message.area + "\r\n\r\n" + message.body;
}

std::string SmtpMessageText(MailMessage const& message, std::string const& from)
{
    char date[64];
    std::time_t const now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return std::string("Date: ") + date + "\r\nFrom: <" + from + ">\r\nTo: <" + message.to +
        ">\r\nSubject: =?UTF-8?B?" + Base64Text(message.subject) +
        "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n" +
        WithCrLf(message.body) + "\r\n";
}

Outbox::Outbox(std::string outboxFolder, std::string database, SmtpSettings smtpSettings)
    : folder(std::move(outboxFolder))
    , writing(folder + ".writing")
    , databasePath(std::move(database))
    , smtp(std::move(smtpSettings))
{
    std::filesystem::create_directories(folder);
    // Files half written before a stop are written again from their rows.
    std::filesystem::remove_all(writing);
    std::filesystem::create_directories(writing);
    if (!smtp.url.empty())
        worker = std::thread([this] { SendLoop(); });
}

Outbox::~Outbox()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

int64_t Outbox::Queue(Database& db, MailMessage const& message)
{
    db.Prepare("INSERT INTO mails(area, recipient, subject, kind, body, sender) VALUES(?, ?, ?, ?, ?, ?)")
        .Bind(message.area)
        .Bind(message.to)
        .Bind(message.subject)
        .Bind(message.kind)
        .Bind(message.body)
        .Bind(message.sender)
        .Run();
    return db.LastInsertId();
}

std::optional<MailMessage> Outbox::LatestTo(Database& db, std::string const& to)
{
    auto mail =
        db.Prepare((std::string(kMailColumns) + "WHERE recipient = ? ORDER BY id DESC LIMIT 1").c_str());
    if (!mail.Bind(to).Step())
        return std::nullopt;
    return ReadMail(mail);
}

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

std::string Outbox::FileName(int64_t id) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/%010lld.txt", static_cast<long long>(id));
    return name;
}

bool Outbox::File(MailMessage const& message, bool forLater) const
{
    std::string const name = FileName(message.id);
    std::string const text = OutboxFileText(message);
    std::string const failed = forLater ? WriteForLater(writing + name, folder + name, text)
                                        : WriteDurably(writing + name, folder + name, text);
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
    std::string const failed = service::PutOnDisc(paths);
    if (!failed.empty()) {
        std::cerr << "quillora-service: " << failed << "\n";
        return false;
    }
    return true;
}

void Outbox::Send(std::vector<int64_t> const& ids)
{
    if (smtp.url.empty() || ids.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        waiting.insert(waiting.end(), ids.begin(), ids.end());
    }
    wake.notify_one();
}

void Outbox::SendLoop()
{
    std::unique_ptr<Database> db;
    std::unique_lock<std::mutex> guard(lock);
    while (true) {
        wake.wait(guard, [this] { return stopping || !waiting.empty(); });
        if (waiting.empty())
            return;
        int64_t const id = waiting.front();
        waiting.pop_front();
        guard.unlock();
        try {
            if (!db)
                db = std::make_unique<Database>(databasePath);
            SendOne(*db, id);
        } catch (DatabaseError const& error) {
            std::cerr << "quillora-service: mail " << id << " not sent: " << error.what() << "\n";
        }
        guard.lock();
    }
}

void Outbox::SendOne(Database& db, int64_t id)
{
    auto row = db.Prepare((std::string(kMailColumns) + "WHERE id = ?").c_str());
    if (!row.Bind(id).Step())
        return;
    MailMessage const message = ReadMail(row);
    CURL* curl = curl_easy_init();
    if (!curl)
        return;
    std::string const text = SmtpMessageText(message, smtp.from);
    Upload upload{text};
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, smtp.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + smtp.from + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!smtp.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, smtp.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, smtp.password.c_str());
    }
    CURLcode const result = curl_easy_perform(curl);
    if (result != CURLE_OK)
        std::cerr << "quillora-service: mail " << message.id << " not sent: " << curl_easy_strerror(result)
                  << "\n";
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
}

} // namespace service
