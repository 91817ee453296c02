// What an endpoint handler works with: the request's form, its area, the caller's account and
// the open transaction of the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/Database.h"
#include "service/MailLimits.h"
#include "service/Multipart.h"
#include "service/Outbox.h"
#include "service/PieceFiles.h"
#include "service/Service.h"

namespace service {

// Made from what the request is given, each of its own type; the rest is set by name.
struct Call {
    Call(Database& db, Area area, Form const& form, ServiceSettings const& settings, PieceFiles const& pieces)
        : db(db)
        , area(area)
        , form(form)
        , settings(settings)
        , pieces(pieces)
    {
    }

    Database& db;
    Area area;
    Form const& form;
    ServiceSettings const& settings;
    PieceFiles const& pieces;
    std::string account; // the caller's verified address, lower case; "" before the check
    // Its name and choice, when the code check read its row (else read by those who need them).
    std::optional<std::pair<std::string, std::string>> nameAndOptIn;
    bool keepChangesOnRefusal = false;
    // Piece files of versions given up, removed once the change is committed.
    std::vector<std::pair<int64_t, int64_t>> piecesToRemove;
    // Piece files written by this request, removed when its change is rolled back.
    std::vector<std::pair<int64_t, int64_t>> piecesWritten;
    // Set by a handler that refused a wrong code, so that the failed attempt is counted.
    bool wrongCode = false;
    // A reading request's upload to be marked collected after its reply.
    int64_t collect = 0;
    size_t mailBytes = 0;
    // Who calls (CallerIdentity), and the bounds kept per caller.
    std::string caller;
    CallerBounds* bounds = nullptr;
    // The mail this request queued: how many, the id of the last, and the messages themselves
    // while they are few enough to be filed by the request (MailLimitSettings::filedAtOnce).
    size_t mailed = 0;
    int64_t lastMail = 0;
    std::vector<MailMessage> mails;

    std::string const& Field(std::string_view name) const { return form.Get(name); }
    int64_t AreaId() const { return static_cast<int64_t>(area); }
    // Queues a mail with the request's change; a body over kMaxMailBody, or one that takes the
    // request's mail over kMaxMailPerRequest, throws Refused. The mail bounds never refuse it:
    // they delay its filing.
    void Mail(std::string const& to, std::string const& subject, std::string const& kind,
              std::string const& body);
};

} // namespace service
