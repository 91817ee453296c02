/*
 * Sends a whole request by the path before its query. GET or HEAD of "/" gets the home page, and a
 * POST whose path FormRoute knows is parsed as a multipart form and handed to the service's
 * endpoint. Paths under /hooks/ go to Hook only when test hooks are on, and everything else is a
 * 404. MakesLargeReply uses the same path and FormRoute to pick out getrecordings and getmix
 * requests.
 */
#include "Router.h"

#include <cctype>
#include <optional>

#include "service/HeadReader.h"
#include "service/HomePage.h"
#include "service/Multipart.h"
#include "service/Reply.h"
#include "service/Service.h"

namespace service {

namespace http = boost::beast::http;

namespace {

std::string Str(boost::beast::string_view text) { return std::string(text.data(), text.size()); }

// A query's value of that name, its escapes decoded ("+" is a blank).
std::string QueryValue(std::string_view target, std::string_view name)
{
    // Only the first pair of that name counts; no query, no such pair or a pair without '=' gives
    // an empty value.
    size_t const question = target.find('?');
    if (question == std::string_view::npos)
        return {};
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        size_t const amp = query.find('&');
        std::string_view const pair = query.substr(0, amp);
        // The last pair has no '&' after it, so the rest is emptied and the loop ends.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        size_t const equals = pair.find('=');
        if (pair.substr(0, equals) != name)
            continue;
        std::string_view const raw =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '+') {
                value += ' ';
            } else if (raw[i] == '%' && i + 2 < raw.size() &&
                       std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                value += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return {};
}

} // namespace

Router::Router(Service& service, FrontSettings const& settings)
    : service(service)
    , testHooks(settings.testHooks)
{
}

Answer Router::Route(http::request_header<> const& head, std::string body, std::string const& caller,
                     bool loopback)
{
    std::string const target = Str(head.target());
    // With no '?', find gives npos and the whole target is the path.
    std::string const path = target.substr(0, target.find('?'));
    auto const method = head.method();
    if (path == "/" && (method == http::verb::get || method == http::verb::head)) {
        Answer answer;
        answer.type = "text/html; charset=utf-8";
        answer.body = HomePage();
        return answer;
    }
    auto const form = method == http::verb::post ? FormRoute(path) : std::nullopt;
    if (form) {
        // Too large a body is refused before any parsing.
        if (body.size() > kMaxBody)
            return XmlAnswer(Reply::Refusal("userfile", kTooLarge).Text());
        auto const type = head[http::field::content_type];
        MultipartResult parsed =
            ParseMultipart(std::move(body), BoundaryOf(std::string_view(type.data(), type.size())));
        if (!parsed.ok)
            return XmlAnswer(Reply::Refusal("Form", parsed.error).Text());
        Area const area = form->test ? Area::Test : Area::Production;
        auto reply = service.Handle(area, std::string(form->endpoint), parsed.form, caller);
        // No value means Handle knows no endpoint of that name.
        if (!reply)
            return Refusal(404, "No such endpoint\n");
        return XmlAnswer(std::move(*reply));
    }
    // A prefix test: rfind from 0 matches only at the start.
    if (testHooks && path.rfind("/hooks/", 0) == 0)
        return Hook(head, loopback);
    return Refusal(404, "No such page\n");
}

bool Router::MakesLargeReply(http::request_header<> const& head)
{
    if (head.method() != http::verb::post)
        return false;
    std::string const target = Str(head.target());
    std::string const path = target.substr(0, target.find('?'));
    auto const form = FormRoute(path);
    // Only these two endpoints count as making a large reply.
    return form && (form->endpoint == "getrecordings" || form->endpoint == "getmix");
}

Answer Router::Hook(http::request_header<> const& head, bool loopback)
{
    std::string const target = Str(head.target());
    std::string const path = target.substr(0, target.find('?'));
    auto const method = head.method();
    bool const known = (method == http::verb::post && (path == "/hooks/reset" || path == "/hooks/seed")) ||
        (method == http::verb::get && path == "/hooks/outbox");
    // Unknown hook paths answer 404 before the loopback check, so only real hooks answer 403 off
    // loopback.
    if (!known)
        return Refusal(404, "No such page\n");
    if (!loopback)
        return Refusal(403, "Test hooks answer on loopback only\n");
    Answer answer;
    if (path == "/hooks/reset") {
        service.Reset();
        answer.body = "reset\n";
    } else if (path == "/hooks/seed") {
        // Any area but exactly "test" seeds production; missing values arrive empty, and
        // SeedAccount refuses an empty code or an address it does not take.
        Area const area = QueryValue(target, "area") == "test" ? Area::Test : Area::Production;
        if (!service.SeedAccount(area, QueryValue(target, "email"), QueryValue(target, "code"),
                                 QueryValue(target, "name")))
            return Refusal(400, "Not seeded\n");
        answer.body = "seeded\n";
    } else {
        auto mail = service.LatestMailTo(QueryValue(target, "to"));
        if (!mail)
            return Refusal(404, "No mail\n");
        answer.type = "text/plain; charset=utf-8";
        answer.body = std::move(*mail);
    }
    return answer;
}

} // namespace service
