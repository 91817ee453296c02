/*
 * Builds the front's answers (refusals that close the connection, XML replies, the oversize
 * refusal) and writes the status line and header lines that come before an answer's body.
 */
#include "Answer.h"

#include <boost/beast/http.hpp>

#include "service/Reply.h"

namespace service {

namespace http = boost::beast::http;

Answer Refusal(int status, std::string text, std::string extra)
{
    Answer answer;
    answer.status = status;
    answer.body = std::move(text);
    answer.extra = std::move(extra);
    answer.close = true;
    return answer;
}

Answer XmlAnswer(std::string text, int status)
{
    Answer answer;
    answer.status = status;
    answer.type = "text/xml; charset=utf-8";
    answer.body = std::move(text);
    return answer;
}

Answer TooLarge(int status)
{
    // The oversize refusal is an ordinary XML refusal of the userfile field, sent with the status
    // the caller picks, and it always closes the connection.
    Answer answer = XmlAnswer(Reply::Refusal("userfile", kTooLarge).Text(), status);
    answer.close = true;
    return answer;
}

std::string ReplyHead(Answer const& answer)
{
    auto const reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(answer.status)));
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
        std::string(reason.data(), reason.size()) + "\r\nContent-Type: " + answer.type +
        "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (answer.close)
        head += "Connection: close\r\n";
    // extra goes after the fixed lines and before the blank CR LF that ends the head, so each of
    // its own lines must end in CR LF.
    return head + answer.extra + "\r\n";
}

} // namespace service
