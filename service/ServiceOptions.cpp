/*
 * Turns command-line words into ServiceOptions, then checks them against each other once all are
 * read. Words are read in order, so a later copy of an option overwrites an earlier one, and each
 * option that takes a value consumes the word after it. After the loop the checks run in this
 * order: --help ends them early, then the state folder, the thread count, the body budget against
 * kMaxBody and BodyBudget::kSmallBody, loopback for test hooks, and the SMTP URL and sender. SMTP
 * credentials are read last, from the environment rather than the arguments.
 */
#include "service/ServiceOptions.h"

#include <cstdlib>

#include "rules/TextRules.h"
#include "service/BodyBudget.h"

namespace service {

// One option per line; the text is returned as it stands and is not built from the parser below.
std::string UsageText()
{
    return "Usage: quillora-service --state FOLDER [options]\n"
           "  --state FOLDER     where the database and the outbox are kept (required)\n"
           "  --data FOLDER      translations served by gettranslations: <Language>.txt\n"
           "  --address ADDRESS  the address to listen on (default 127.0.0.1)\n"
           "  --port N           the port (default 8740; 0 picks a free one); printed on the first line\n"
           "  --threads N        requests served at once (default 16)\n"
           "  --body-budget MIB  request bodies held at once, in MiB (default 64)\n"
           "  --test-hooks       /hooks/reset, /hooks/seed and /hooks/outbox, on loopback only\n"
           "  --smtp-url URL     also send every e-mail through this server (smtp:// or smtps://)\n"
           "  --smtp-from ADDR   the sender of those e-mails\n"
           "SMTP credentials are read from QUILLORA_SMTP_USER and QUILLORA_SMTP_PASSWORD.\n";
}

// Returns false with `message` set at the first bad word or failed check; fields that were already
// filled stay filled.
bool ReadOptions(std::vector<std::string> const& args, ServiceOptions& options, std::string& message)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string const& arg = args[i];
        // Captures `i` by reference, so taking a value moves the loop past it; an option given as
        // the last word is refused rather than reading past the end.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                message = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string number;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--test-hooks") {
            options.front.testHooks = true;
        } else if (arg == "--state") {
            if (!value(options.service.stateFolder))
                return false;
        } else if (arg == "--data") {
            if (!value(options.service.dataFolder))
                return false;
        } else if (arg == "--address") {
            if (!value(options.front.address))
                return false;
        } else if (arg == "--smtp-url") {
            if (!value(options.service.smtp.url))
                return false;
        } else if (arg == "--smtp-from") {
            if (!value(options.service.smtp.from))
                return false;
        } else if (arg == "--port" || arg == "--threads" || arg == "--body-budget") {
            if (!value(number))
                return false;
            // The numbers share one range of 0 to 65535, so n always fits an int; 0 passes here,
            // which lets --port 0 pick a free port, while --threads 0 is refused below.
            if (!rules::IsSmallNumber(number) || std::stol(number) > 65535) {
                message = arg + " needs a number";
                return false;
            }
            int const n = static_cast<int>(std::stol(number));
            // MiB to bytes: 64 shifted by 20 gives 67108864, and even 65535 MiB fits a 64-bit
            // size_t.
            if (arg == "--body-budget")
                options.front.bodyBudget = static_cast<size_t>(n) << 20;
            else
                (arg == "--port" ? options.front.port : options.front.threads) = n;
        } else {
            message = "Unknown option " + arg;
            return false;
        }
    }
    // --help skips every check, so "--help" alone succeeds without --state.
    if (options.help)
        return true;
    if (options.service.stateFolder.empty()) {
        message = "--state is required";
        return false;
    }
    if (options.front.threads < 1) {
        message = "--threads needs at least 1";
        return false;
    }
    // The largest body beside a small request on every worker.
    size_t const least = kMaxBody + static_cast<size_t>(options.front.threads) * BodyBudget::kSmallBody;
    // The budget must fit one body of the largest size plus a small body for every other worker,
    // so it grows with --threads.
    if (options.front.bodyBudget < least) {
        // Rounds up to whole MiB: a shortfall line of 1048577 bytes becomes (1048577 + 1048575) >>
        // 20 = 2 MiB, never an amount that would still be too small.
        message = "--body-budget needs at least " + std::to_string((least + (1 << 20) - 1) >> 20) +
            " MiB with " + std::to_string(options.front.threads) + " threads";
        return false;
    }
    // Runs after the loop, so --address may come before or after --test-hooks.
    if (options.front.testHooks && !IsLoopbackAddress(options.front.address)) {
        message = "--test-hooks needs a loopback address";
        return false;
    }
    auto const& smtp = options.service.smtp;
    // rfind with position 0 tests only the start, making each call a prefix check.
    if (!smtp.url.empty() && smtp.url.rfind("smtp://", 0) != 0 && smtp.url.rfind("smtps://", 0) != 0) {
        message = "--smtp-url must begin with smtp:// or smtps://";
        return false;
    }
    // A sender is needed only when a URL is given; --smtp-from alone is accepted and left unused.
    if (!smtp.url.empty() && !rules::IsEmailAddress(smtp.from)) {
        message = "--smtp-url needs --smtp-from with an e-mail address";
        return false;
    }
    // An unset variable leaves the field as it was, so credentials stay empty unless both the
    // variables are exported.
    if (char const* user = std::getenv("QUILLORA_SMTP_USER"))
        options.service.smtp.user = user;
    if (char const* password = std::getenv("QUILLORA_SMTP_PASSWORD"))
        options.service.smtp.password = password;
    return true;
}

} // namespace service
