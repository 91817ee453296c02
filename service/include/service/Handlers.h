// The endpoint handlers, each given the request's Call, and what they share: their refusal, the
// bounds of a production and of a request's mail, the translations of the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/TextRules.h"
#include "service/Call.h"
#include "service/Database.h"
#include "service/Reply.h"

namespace service {

using Handler = Reply (*)(Call& call);

// Thrown by a handler (or Call::Mail) to refuse the request and roll back its change.
struct Refused {
    std::string field;
    std::string message;
};

// Bounds of one production and of the mail of one request.
constexpr int64_t kMaxPersons = 1000;
constexpr size_t kMaxMailBody = 64 * 1024;
constexpr size_t kMaxMailPerRequest = 4 * 1024 * 1024;

// Accounts.
Reply Register(Call& call);
Reply VerifyCode(Call& call);
Reply ReadUserName(Call& call);
Reply Personal(Call& call);
Reply ProblemReport(Call& call);
// The language chosen with the address's verified device code; "" when none is known.
std::string AccountLanguage(Call& call, std::string const& email);
// The verified address for the fields, or "" when they do not match a verified account.
std::string VerifiedAccount(Call& call, std::string const& emailField, std::string const& codeField);

// Productions.
Reply GetProductions(Call& call);
Reply GetProduction(Call& call);
Reply AcceptInvite(Call& call);
Reply ProductionCode(Call& call);
Reply CommitProduction(Call& call);
Reply SendNotification(Call& call);

// Recordings and mixes.
Reply QueryRecordings(Call& call);
Reply GetRecordings(Call& call);
Reply Recordings(Call& call);
Reply Mixes(Call& call);
Reply GetMix(Call& call);

// Translations.
Reply GetTranslations(Call& call);
// A language's name as the program sends it: letters only, at most 40.
bool IsLanguageName(std::string const& text);
// The translation of an English text in the data folder's native-strings file of the language
// ("" when it has none).
std::string TranslatedText(std::string const& dataFolder, std::string const& language,
                           std::string const& english);
// The translations of the English texts in the data folder's native-strings file of the language,
// in their order ("" for a text it has none of); nothing when the language has no file.
std::optional<std::vector<std::string>> TranslationsOf(std::string const& dataFolder,
                                                       std::string const& language,
                                                       std::vector<std::string> const& english);

// The end line of a bundle section.
constexpr char const* kBundleEndLine = "-- END OF FILE --";
// The bundle text of a language's native-strings file: its lines, each ended by CR LF, as the
// section "ResStrings/<language>.txt"; a line holding the end line is left out.
std::string TranslationBundleText(std::string const& language, std::string text);

// Shared helpers.
// The refusal of a text that the reply's line form cannot carry back.
constexpr char const* kCannotCarry = rules::kCannotCarryMessage;
std::string LowerCase(std::string text);
// A code of a letter and nine digits, not yet used in the column (a fixed name of the schema).
std::string NewCode(Database& db, char letter, char const* existsQuery);
std::vector<std::string> Split(std::string const& text, char separator);

} // namespace service
