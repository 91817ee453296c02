#pragma once

#include <map>
#include <string>
#include <vector>

namespace service {

// A mail's texts in each recipient's language: every one of the English texts that a text holds,
// in English or in a language of the data folder, is put into the recipient's language. The
// tables are read when it is made, once for all the mails of a request.
class MailLanguages {
public:
    MailLanguages(std::string const& dataFolder, std::vector<char const*> const& english);
    // The text in that language; as it came when the language is "" or has no table here.
    std::string In(std::string const& language, std::string const& text) const;

private:
    struct Swap {
        std::string from;
        size_t text; // its English text's place
    };
    std::vector<std::string> english;
    std::map<std::string, std::vector<std::string>> tables; // language -> native texts
    std::vector<Swap> swaps;
};

} // namespace service
