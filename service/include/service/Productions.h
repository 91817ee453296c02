// Productions as the store keeps them, shared by the production and transfer endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/Call.h"
#include "service/Reply.h"

namespace service {

struct ProductionRow {
    int64_t id = 0;
    std::string director;
    std::string originalName;
    std::string name;
    std::string writer;
    std::string book;
    std::string code;
    bool committed = false;
    // Counts the commits; a commit names the version its changes were made on.
    int64_t version = 0;
    // A commit has named its version: commits that name none are refused from then on.
    bool versioned = false;
};

// The caller's production of the request's "ProductionCode", committed or not; without a code,
// the caller's committed production of its "OriginalName". Productions of one name are told
// apart only by their codes: a name that more than one has throws Refused.
std::optional<ProductionRow> OwnProduction(Call& call);
// The committed production of that code, whoever directs it.
std::optional<ProductionRow> ProductionWithCode(Call& call, std::string const& code);
// True when the caller's account is bound to a person of the production.
bool IsBoundMember(Call& call, int64_t production);

// Appends the Production element, its Version last: every person, or only the one with that id.
void WriteProduction(Database& db, ProductionRow const& production, Element& parent, int64_t onlyPerson = 0);

} // namespace service
