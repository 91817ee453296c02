// A front on 127.0.0.1 and a free port that passes each request on to a web service and its
// answer back, except for the requests to one path, which get a fault instead: the status 500,
// an answer that is no XML, an empty answer, a connection closed in the middle of the answer, or
// an answer after the client has given up waiting; or they reach the service and their answers are
// lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "testsupport/LoopbackServer.h"

namespace testsupport {

enum class ServiceFault { None, Status500, Garbage, Empty, Dropped, Late };

inline char const* FaultName(ServiceFault fault)
{
    switch (fault) {
    case ServiceFault::None:
        return "none";
    case ServiceFault::Status500:
        return "500";
    case ServiceFault::Garbage:
        return "garbage";
    case ServiceFault::Empty:
        return "empty";
    case ServiceFault::Dropped:
        return "dropped";
    case ServiceFault::Late:
        return "late";
    }
    return "?";
}

class FaultingProxy {
public:
    // service: the host:port passed on to; late: how long a late answer waits.
    FaultingProxy(std::string service, std::chrono::milliseconds late)
        : service(std::move(service))
        , late(late)
    {
        front.server.Post(".*",
                          [this](httplib::Request const& req, httplib::Response& res) { Serve(req, res); });
        front.Start();
    }
    ~FaultingProxy()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        woken.notify_all();
        front.Stop();
    }

    std::string Host() const { return front.Host(); }

    // Every request whose path ends with path gets the fault from now on.
    void Arm(std::string const& path, ServiceFault fault)
    {
        std::lock_guard<std::mutex> hold(lock);
        armedPath = path;
        armed = fault;
        hits = 0;
    }
    void Disarm()
    {
        Arm(std::string(), ServiceFault::None);
        std::lock_guard<std::mutex> hold(lock);
        losing = 0;
        holding = false;
        delayedPath.clear();
        woken.notify_all();
    }
    // The next count requests whose path ends with path reach the service, and their answers are
    // lost: the connection closes before the first byte; held, only once Disarm is called (or the
    // proxy ends), so that the client waits meanwhile.
    void LoseAnswers(std::string const& path, int count, bool held = false)
    {
        std::lock_guard<std::mutex> hold(lock);
        losingPath = path;
        losing = count;
        holding = held;
        lost = 0;
    }
    // Every request whose path ends with path reaches the service at once and gets its answer
    // after delay: a window between the service's change and the client's knowing of it.
    void DelayAnswers(std::string const& path, std::chrono::milliseconds delay)
    {
        std::lock_guard<std::mutex> hold(lock);
        delayedPath = path;
        answerDelay = delay;
    }
    // How many requests reached the service with their answers lost since LoseAnswers.
    int Lost() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return lost;
    }
    // How many requests got the fault since it was armed.
    int Hits() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return hits;
    }

private:
    void Serve(httplib::Request const& req, httplib::Response& res)
    {
        ServiceFault fault = ServiceFault::None;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (armed != ServiceFault::None && req.path.size() >= armedPath.size() &&
                req.path.compare(req.path.size() - armedPath.size(), armedPath.size(), armedPath) == 0) {
                fault = armed;
                ++hits;
            }
        }
        bool lose = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (losing > 0 && req.path.size() >= losingPath.size() &&
                req.path.compare(req.path.size() - losingPath.size(), losingPath.size(), losingPath) == 0) {
                --losing;
                lose = true;
            }
        }
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!delayedPath.empty() && req.path.size() >= delayedPath.size() &&
                req.path.compare(req.path.size() - delayedPath.size(), delayedPath.size(), delayedPath) == 0)
                delay = answerDelay;
        }
        if (delay.count() > 0 && !lose) {
            Forward(req, res);
            std::unique_lock<std::mutex> hold(lock);
            woken.wait_for(hold, delay, [this] { return stopping; });
            return;
        }
        if (lose) {
            httplib::Response forwarded;
            Forward(req, forwarded);
            std::unique_lock<std::mutex> hold(lock);
            ++lost;
            woken.notify_all();
            woken.wait_for(hold, std::chrono::seconds(60), [this] { return stopping || !holding; });
            res.set_chunked_content_provider("text/xml", [](size_t, httplib::DataSink&) { return false; });
            return;
        }
        switch (fault) {
        case ServiceFault::Status500:
            res.status = 500;
            res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
            return;
        case ServiceFault::Garbage: {
            // A NUL inside: the whole literal but its terminator.
            static char const kGarbage[] = "\x1f\x8b garbage <<<\0>>> &&&";
            res.set_content(std::string(kGarbage, sizeof kGarbage - 1), "text/xml");
            return;
        }
        case ServiceFault::Empty:
            res.set_content("", "text/xml");
            return;
        case ServiceFault::Dropped:
            // The headers go out, then the connection closes before the first byte of the answer.
            res.set_chunked_content_provider("text/xml", [](size_t, httplib::DataSink&) { return false; });
            return;
        case ServiceFault::Late: {
            std::unique_lock<std::mutex> hold(lock);
            woken.wait_for(hold, late, [this] { return stopping; });
            break;
        }
        case ServiceFault::None:
            break;
        }
        Forward(req, res);
    }

    void Forward(httplib::Request const& req, httplib::Response& res)
    {
        httplib::Client client("http://" + service);
        client.set_connection_timeout(10);
        client.set_read_timeout(60);
        httplib::Headers headers;
        for (auto const& [name, value] : req.headers)
            if (name != "Content-Type" && name != "Content-Length" && name != "X-Form-Type" &&
                name != "Host" && name != "Connection" && name != "REMOTE_ADDR" && name != "REMOTE_PORT" &&
                name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                headers.emplace(name, value);
        std::string const type = req.has_header("X-Form-Type") ? req.get_header_value("X-Form-Type")
                                                               : req.get_header_value("Content-Type");
        auto answer = client.Post(req.target, headers, req.body, type);
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        res.set_content(answer->body, answer->get_header_value("Content-Type"));
    }

    LoopbackServer front;
    std::string const service;
    std::chrono::milliseconds const late;
    mutable std::mutex lock;
    std::condition_variable woken;
    bool stopping = false;
    std::string armedPath;
    ServiceFault armed = ServiceFault::None;
    int hits = 0;
    std::string losingPath;
    int losing = 0;
    bool holding = false;
    int lost = 0;
    std::string delayedPath;
    std::chrono::milliseconds answerDelay{0};
};

} // namespace testsupport
