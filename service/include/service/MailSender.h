// Sends filed mail through the SMTP server, one message at a time in id order, on a thread of its
// own. The rows are the queue: a mail waits in the database, through stops and crashes, until the
// server has accepted or refused it, and only then is its outbox file written again to say so and
// its row marked; one whose acceptance was cut short by a crash may go twice, none goes never.
// When the server cannot be reached or asks to try later, the waiting mail is tried again after a
// pause that grows to kLongestPause (new mail goes at once while the server answers); so is one refused for
// the service's own login or encryption, with a line on stderr saying what to set. An answer that cannot be
// recorded (a full disc) is kept in memory and recorded again, so that the mail is not offered twice. A stop
// ends the exchange under way at once, but for a moment's wait for the server's answer to a message it has
// whole.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/Checkpointer.h"
#include "service/Outbox.h"
#include "zepgen/Sync.h"

namespace service {

class Database;

class MailSender {
public:
    static constexpr std::chrono::seconds kLongestPause{16};

    // The database file is opened again by the sender; its changes are made under writeLock, its
    // log folded by the checkpointer.
    MailSender(SmtpSettings settings, std::string databasePath, Outbox const& outbox, ZEP::Mutex& writeLock,
               Checkpointer& checkpointer);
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
    // Sends every waiting mail of an id above `from` once.
    Pass SendWaiting(Database& db, Exchange& exchange, int64_t from);
    // Writes the file and marks the row in one transaction, so that a row never says more than
    // its file; false (told on stderr) when either failed, the row then left waiting.
    bool Record(Database& db, MailMessage const& message, std::vector<int64_t>& told);

    SmtpSettings const smtp;
    std::string const databasePath;
    Outbox const& outbox;
    ZEP::Mutex& writeLock;
    Checkpointer& checkpointer;
    ZEP::Mutex lock;
    std::condition_variable wake;
    bool due ZEP_GUARDED_BY(lock) = false;
    bool stopping ZEP_GUARDED_BY(lock) = false;
    std::unique_ptr<Exchange> exchange; // once started
    // Accepted or refused mail whose record failed (a full disc): not offered again while the
    // sender runs, and recorded again on each pass.
    std::map<int64_t, MailMessage> unrecorded;
    std::string settingsTold; // the last refusal of the settings said on stderr
    // Of the sender's thread: the highest id offered, and whether the server answered the last pass.
    int64_t reached = 0;
    bool serverAnswers = true;
    std::thread worker;
};

} // namespace service
