// The service's state and its endpoints: one SQLite database in the state folder, the outbox
// beside it, translations from the data folder. Requests are answered one at a time.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/Multipart.h"
#include "service/Outbox.h"
#include "service/PieceFiles.h"

namespace service {

class Database;

// The two namespaces of data: the program's ("php/") and the tester's ("test/php/").
enum class Area { Production = 0, Test = 1 };

std::string AreaPrefix(Area area);

struct ServiceSettings {
    std::string stateFolder;
    std::string dataFolder; // translations: "<Language>.txt"; empty: none
    SmtpSettings smtp;
};

class Service {
public:
    explicit Service(ServiceSettings settings);
    ~Service();
    Service(Service const&) = delete;
    Service& operator=(Service const&) = delete;

    // The reply text for one request to an endpoint (its name without ".php"); an unknown
    // endpoint is nullopt.
    std::optional<std::string> Handle(Area area, std::string const& endpoint, Form const& form);

    // Test hooks.
    void Reset();
    // A verified account with that device code (made or replaced).
    bool SeedAccount(Area area, std::string const& email, std::string const& code, std::string const& name);
    // The outbox file text of the newest message to that address.
    std::optional<std::string> LatestMailTo(std::string const& address);

    std::string const& OutboxFolder() const { return outbox.Folder(); }

private:
    ServiceSettings settings;
    std::mutex lock;
    std::unique_ptr<Database> db;
    Outbox outbox;
    PieceFiles pieces;
};

} // namespace service
