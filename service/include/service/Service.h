// The service's state and its endpoints: one SQLite database in the state folder (which is its
// user's alone), the outbox beside it, translations from the data folder. Requests that only
// read run side by side, each on a connection of its own; requests that change the state run one
// at a time. A request's mail is queued in the database with its change, in the same write, and
// filed into the outbox (MailFiling); the schema is Schema's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/AttemptLimits.h"
#include "service/Checkpointer.h"
#include "service/MailFiling.h"
#include "service/MailLimits.h"
#include "service/MailSender.h"
#include "service/RollingCounts.h"

#include "service/Multipart.h"
#include "service/Outbox.h"
#include "service/PieceFiles.h"
#include "service/StateFolderLock.h"
#include "zepgen/Sync.h"

namespace service {

class Database;

// The two namespaces of data: the program's ("php/") and the tester's ("test/php/").
enum class Area { Production = 0, Test = 1 };

std::string AreaPrefix(Area area);

struct ServiceSettings {
    std::string stateFolder;
    std::string dataFolder; // translations: "<Language>.txt"; empty: none
    SmtpSettings smtp;
    AttemptLimitSettings attempts;
    MailLimitSettings mail;
};

class Service {
public:
    // Throws StateFolderHeld when another service holds the state folder.
    explicit Service(ServiceSettings settings);
    ~Service();
    Service(Service const&) = delete;
    Service& operator=(Service const&) = delete;

    // The reply text for one request to an endpoint (its name without ".php") from the caller's
    // address; an unknown endpoint is nullopt.
    std::optional<std::string> Handle(Area area, std::string const& endpoint, Form const& form,
                                      std::string const& caller = {});
    // Starts filing and sending the mail left from before a stop; called once the port is open.
    void Opened();
    // Ends the filing and the sending of mail, and every wait for it; what is left is filed and
    // sent after the next start.
    void Stop();

    // Waits (at most `within`) until every mail queued so far is filed or held back by the
    // bounds; false when the time ran out.
    bool MailHandled(std::chrono::milliseconds within);

    // Test hooks.
    void Reset();
    // A verified account with that device code (made or replaced).
    bool SeedAccount(Area area, std::string const& email, std::string const& code, std::string const& name);
    // The outbox file text of the newest message to that address.
    std::optional<std::string> LatestMailTo(std::string const& address);

    std::string const& OutboxFolder() const { return outbox.Folder(); }

private:
    // A connection to the database whose statements end when a stop comes during a change.
    std::unique_ptr<Database> Open();
    static int Halting(void* service);
    std::unique_ptr<Database> Borrow();
    void Return(std::unique_ptr<Database> reader);

    ServiceSettings settings;
    StateFolderLock stateLock; // taken before anything in the folder is touched
    Checkpointer checkpointer; // before every connection it watches
    ZEP::Mutex writeLock; // held by every change of the database
    std::unique_ptr<Database> db ZEP_PT_GUARDED_BY(writeLock); // the connection of the changes
    ZEP::Mutex poolLock;
    std::vector<std::unique_ptr<Database>> readers ZEP_GUARDED_BY(poolLock); // idle reading connections
    AttemptLimits attempts;
    CallerBounds bounds;
    MailLimits mailLimits;
    Outbox outbox;
    MailSender sender;
    PieceFiles pieces;
    MailFiling filing; // after what it uses
    std::atomic<bool> stopping{false};
};

} // namespace service
