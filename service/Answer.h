// What the front answers a request: a status, its content, and whether the connection ends after
// it; and the head of the reply that carries it.
#pragma once

#include <string>

namespace service {

inline constexpr char kTooLarge[] = "The request is larger than 8 MiB";

struct Answer {
    int status = 200;
    std::string type = "text/plain";
    std::string body;
    std::string extra; // further header lines, each ended by CR LF
    bool close = false;
    bool headOnly = false; // a HEAD request: the length of the body, not the body
};

// A refusal of the front's own, which closes the connection.
Answer Refusal(int status, std::string text, std::string extra = {});
Answer XmlAnswer(std::string text, int status = 200);
// The refusal of a body larger than the service takes.
Answer TooLarge(int status = 200);
std::string ReplyHead(Answer const& answer);

} // namespace service
