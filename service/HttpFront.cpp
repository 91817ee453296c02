#include "service/HttpFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "service/BodyBudget.h"
#include "service/CallerIdentity.h"
#include "service/CrossSiteRefusal.h"
#include "service/HomePage.h"
#include "service/Multipart.h"
#include "service/Reply.h"
#include "service/Service.h"

namespace service {

namespace {

char const* const kXml = "text/xml; charset=utf-8";
char const* const kFormTypeHeader = "X-Quillora-Form-Type";
char const* const kTooLarge = "The request is larger than 8 MiB";
// Form bodies up to this size are read to their end without being kept, so that an oversized
// one still gets its reply.
constexpr uint64_t kDrainLimit = 256 * 1024 * 1024;
// The requests whose bodies are forms for an endpoint; any other body is small.
char const* const kFormRoute = R"(/(test/)?php/([A-Za-z_]+)\.php)";
// How long a closing connection is still read, so that its caller gets the reply before the close.
constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr int kRequestsPerConnection = 1000;
// Freed memory is given back to the system at most this often.
constexpr std::chrono::milliseconds kTrimPause{1000};

bool FromLoopback(httplib::Request const& req) { return IsLoopbackAddress(req.remote_addr); }

using Clock = std::chrono::steady_clock;

// What a connection waits for.
enum class Phase {
    Idle, // the first byte of a head
    Head, // the rest of the head
    Share, // its body's share of the budget
    Body, // the rest of the body
    Drain, // the rest of an oversized body, which is not kept
    Busy, // a worker serves its request
    Closing, // its last reply sent, the caller's close (or the time)
};

struct Connection {
    explicit Connection(int socket)
        : fd(socket)
    {
    }
    ~Connection() { ::close(fd); }

    int fd;
    Phase phase = Phase::Idle;
    Clock::time_point since = Clock::now(); // the phase's start
    Clock::time_point deadline; // of the phase
    std::string bytes; // read and not yet served
    HeadScanner scanner;
    RequestHead head;
    size_t headBytes = 0;
    size_t requestBytes = 0; // head and body
    uint64_t drainLeft = 0;
    size_t share = 0; // the bytes of the budget it holds
    Clock::time_point windowEnd; // of the body's rate window
    uint64_t windowBytes = 0; // still to come in the window
    std::string out; // a reply of the front's own, still to be sent
    bool shut = false; // its sending side ended
    int served = 0;
    std::string caller; // who calls, once known
    // Set by the worker.
    int status = 0;
    bool closing = false;
};

char const* StatusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Refused";
    }
}

std::string StatusReply(int status, std::string const& text, char const* type, std::string const& extra = {})
{
    return "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\nContent-Type: " + type +
        "\r\nContent-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" +
        text;
}

// Waits for the events on the socket until the deadline, or until the server stops; the socket
// is asked once more after the time is up, so that a thread kept from running does not give up
// on what has arrived.
bool WaitFor(int sock, short events, Clock::time_point deadline, std::atomic<socket_t> const& listening)
{
    while (true) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd one{sock, events, 0};
        int const ready = ::poll(&one, 1, static_cast<int>(std::clamp<int64_t>(left, 0, 100)));
        if (ready > 0)
            return true;
        if ((ready < 0 && errno != EINTR) || left <= 0 || listening == INVALID_SOCKET)
            return false;
    }
}

// A whole request for the HTTP library, read from memory; the reply goes to the socket, every
// wait bounded by the request's deadline.
class RequestStream : public httplib::Stream {
public:
    RequestStream(Connection& connection, Clock::time_point deadline, std::atomic<socket_t> const& listening)
        : connection(connection)
        , deadline(deadline)
        , listening(listening)
    {
    }

    bool is_readable() const override { return at < connection.requestBytes; }
    bool is_writable() const override { return WaitFor(connection.fd, POLLOUT, deadline, listening); }

    ssize_t read(char* ptr, size_t size) override
    {
        size_t const n = std::min(size, connection.requestBytes - at);
        std::memcpy(ptr, connection.bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    }

    // A reply's head waits for its body, so that a small reply leaves in one send.
    ssize_t write(char const* ptr, size_t size) override
    {
        if (gathered.size() + size <= kGathered) {
            gathered.append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        if (!Flush())
            return -1;
        return Send(ptr, size);
    }

    // Sends what was gathered; false when the caller cannot take it in time.
    bool Flush()
    {
        for (size_t sent = 0; sent < gathered.size();) {
            ssize_t const n = Send(gathered.data() + sent, gathered.size() - sent);
            if (n < 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        gathered.clear();
        return true;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Name(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Name(::getsockname, ip, port); }
    socket_t socket() const override { return connection.fd; }

private:
    static constexpr size_t kGathered = 16 * 1024;

    // The socket is asked to wait only when it is full.
    ssize_t Send(char const* ptr, size_t size)
    {
        while (true) {
            ssize_t const n = ::send(connection.fd, ptr, size, MSG_NOSIGNAL);
            if (n >= 0)
                return n;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
            if (errno != EINTR && !WaitFor(connection.fd, POLLOUT, deadline, listening))
                return -1;
        }
    }

    template <typename Get> void Name(Get get, std::string& ip, int& port) const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (get(connection.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = "";
        if (address.ss_family == AF_INET) {
            auto const& in = reinterpret_cast<sockaddr_in const&>(address);
            ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
            port = ntohs(in.sin_port);
        } else if (address.ss_family == AF_INET6) {
            auto const& in6 = reinterpret_cast<sockaddr_in6 const&>(address);
            ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
            port = ntohs(in6.sin6_port);
        }
        ip = text;
    }

    Connection& connection;
    std::string gathered;
    size_t at = 0;
    Clock::time_point deadline;
    std::atomic<socket_t> const& listening;
};

thread_local Connection* current = nullptr;

// Runs each task on the thread that gives it: the accepting thread hands its sockets straight
// to the reader.
class InlineQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// The threads that serve whole requests. The worker idle the shortest time takes the next
// request: its stack, caches and heap are still warm, where one queue shared by all would pass
// the requests round every thread in turn.
class Workers : public httplib::TaskQueue {
public:
    explicit Workers(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            records.push_back(std::make_unique<Idle>());
        for (auto& record : records)
            threads.emplace_back([this, self = record.get()] { Work(*self); });
    }
    ~Workers() override { shutdown(); }

    void enqueue(std::function<void()> fn) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!idle.empty())
            Give(std::move(fn));
        else
            waiting.push_back(std::move(fn));
    }

    struct Idle;
    // A task given to a worker, to be taken back while the worker has not started it.
    struct Ticket {
        Idle* worker = nullptr; // none when no worker was idle
        uint64_t given = 0;
    };

    Ticket TryGive(std::function<void()> fn)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (idle.empty() || ending)
            return {};
        Idle& worker = *idle.back();
        Give(std::move(fn));
        return {&worker, worker.given};
    }

    // True when the worker had not started the task: the task is dropped and the worker is idle
    // again.
    bool TakeBack(Ticket ticket)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!ticket.worker || ticket.worker->taken >= ticket.given || ending)
            return false;
        ticket.worker->task = nullptr;
        ticket.worker->taken = ticket.given;
        idle.push_back(ticket.worker);
        return true;
    }

    // Runs what is queued, then ends the threads.
    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = true;
            for (Idle* worker : idle)
                worker->wake.notify_one();
        }
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    // A worker's place while it waits; it lives as long as the pool.
    struct Idle {
        std::condition_variable wake;
        std::function<void()> task;
        uint64_t given = 0; // tasks given
        uint64_t taken = 0; // and started or taken back
    };

private:
    // Under the lock: the worker may end, and its wake with it, as soon as the lock is free.
    void Give(std::function<void()> fn)
    {
        Idle& worker = *idle.back();
        idle.pop_back();
        worker.task = std::move(fn);
        ++worker.given;
        worker.wake.notify_one();
    }

    void Work(Idle& self)
    {
        std::unique_lock<std::mutex> hold(lock);
        while (true) {
            std::function<void()> task;
            if (!waiting.empty()) {
                task = std::move(waiting.front());
                waiting.pop_front();
            } else if (ending) {
                return;
            } else {
                idle.push_back(&self);
                self.wake.wait(hold, [&] { return self.task || ending; });
                if (!self.task) {
                    idle.erase(std::find(idle.begin(), idle.end(), &self));
                    continue;
                }
                task = std::move(self.task);
                self.task = nullptr;
                self.taken = self.given;
            }
            hold.unlock();
            task();
            task = nullptr;
            hold.lock();
        }
    }

    std::mutex lock;
    std::vector<std::unique_ptr<Idle>> records; // one a thread
    std::vector<Idle*> idle; // the latest last
    std::deque<std::function<void()>> waiting; // while none is idle
    bool ending = false;
    std::vector<std::thread> threads;
};

} // namespace

// A server whose accepted sockets go to one reader, which polls them all. A request whose head
// and body are whole goes to a worker, which serves it from memory through the HTTP library and
// hands the connection back. The reader is a worker holding the reading role: the worker woken for
// a whole request serves it, an idle worker taking the role over for all but a small request, so
// that no request waits for a thread to wake after it was read.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(FrontSettings const& settings)
        : settings(settings)
        , budget(settings.bodyBudget, static_cast<size_t>(settings.threads) * BodyBudget::kSmallBody)
        , formRoute(kFormRoute)
    {
        new_task_queue = [] { return new InlineQueue; };
        // Two services on one port are refused: no SO_REUSEPORT.
        set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
    }

    ~GuardedServer() override { Finish(); }

    // The worker's connection: its body's length, and its wish to close after the reply.
    size_t BodyLength() const { return current ? current->requestBytes - current->headBytes : 0; }
    void CloseAfterReply() const
    {
        if (current)
            current->closing = true;
    }
    void ReplyWritten(int status) const
    {
        if (current)
            current->status = status;
    }
    // Who calls on the worker's connection: asked of the kernel once a connection, as the
    // owner of its socket stays the same for its life.
    std::string Caller(httplib::Request const& req) const
    {
        if (current && !current->caller.empty())
            return current->caller;
        std::string caller = CallerIdentity(req.remote_addr, req.remote_port, req.local_addr, req.local_port);
        if (current)
            current->caller = caller;
        return caller;
    }
    // The library listens with a queue of five connections; many clients at once need more.
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    // Serves until stop: the reader and the workers run beside the accepting thread.
    void Run()
    {
        limit = ConnectionLimit();
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // One more than the requests served at once: the reader.
        workers = std::make_unique<Workers>(static_cast<size_t>(settings.threads) + 1);
        workers->enqueue([this] { Read(); });
        listen_after_bind();
        Finish();
    }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
        auto connection = std::make_shared<Connection>(sock);
        connection->deadline = Clock::now() + settings.idleTime;
        Hand(std::move(connection));
        return true;
    }

    void Finish()
    {
        if (workers) {
            // The reader ends with the workers.
            ending = true;
            Wake();
            workers->shutdown();
            workers.reset();
        }
        std::lock_guard<std::mutex> hold(handLock);
        handed.clear();
        if (wake >= 0)
            ::close(wake);
        wake = -1;
    }

    // The connections held at once: the setting, within what the descriptors allow.
    size_t ConnectionLimit() const
    {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
            return settings.connections;
        rlim_t const wanted = std::min<rlim_t>(files.rlim_max, 4 * settings.connections + 256);
        if (files.rlim_cur < wanted) {
            files.rlim_cur = wanted;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        // The descriptors of this process are shared with its other work (and, in a test, its
        // clients).
        size_t const room = files.rlim_cur > 256 ? static_cast<size_t>((files.rlim_cur - 128) / 2) : 64;
        return std::clamp<size_t>(room, 16, settings.connections);
    }

    void Hand(std::shared_ptr<Connection> connection)
    {
        {
            std::lock_guard<std::mutex> hold(handLock);
            handed.push_back(std::move(connection));
        }
        Wake();
    }

    void Wake() const
    {
        uint64_t const one = 1;
        // A counter that cannot be written is full, and wakes the reader all the same.
        if (wake >= 0 && ::write(wake, &one, sizeof one) < 0)
            return;
    }

    // The reading role, on a worker.
    void Read()
    {
        while (!ending && svr_sock_ != INVALID_SOCKET) {
            TakeHanded();
            polled.assign(1, pollfd{wake, POLLIN, 0});
            owners.assign(1, nullptr);
            auto next = Clock::now() + std::chrono::milliseconds(500);
            for (auto& c : connections) {
                if (!c || c->fd < 0)
                    continue;
                short events = 0;
                if (c->phase != Phase::Share)
                    events = POLLIN;
                if (!c->out.empty())
                    events |= POLLOUT;
                polled.push_back({c->fd, events, 0});
                owners.push_back(c.get());
                next = std::min(next,
                                c->phase == Phase::Body || c->phase == Phase::Drain
                                    ? std::min(c->deadline, c->windowEnd)
                                    : c->deadline);
            }
            auto const wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            int const ready =
                ::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<int64_t>(wait, 0, 500)) + 1);
            if (ready < 0 && errno != EINTR)
                break;
            if (polled[0].revents) {
                uint64_t count;
                [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
            }
            for (size_t i = 1; i < polled.size(); ++i)
                if (polled[i].revents)
                    Ready(*owners[i], polled[i].revents);
            auto const now = Clock::now();
            for (auto& c : connections)
                if (c)
                    Check(*c, now);
            Grant(now);
            connections.remove_if([](std::shared_ptr<Connection> const& c) { return !c || c->fd < 0; });
            Trim(now);
            if (!whole.empty() && ServeOneHere())
                return;
        }
        waiting.clear();
        connections.clear();
    }

    void TakeHanded()
    {
        std::deque<std::shared_ptr<Connection>> taken;
        {
            std::lock_guard<std::mutex> hold(handLock);
            taken.swap(handed);
        }
        for (auto& c : taken) {
            // Back from a worker, or new.
            if (c->phase == Phase::Busy)
                FinishRequest(*c);
            Connection& added = *c;
            connections.push_back(std::move(c));
            if (added.phase == Phase::Idle)
                MakeRoom();
            if (added.phase == Phase::Idle && !added.bytes.empty())
                Arrived(added);
        }
    }

    // Past the limit, the connection longest without a whole head is closed.
    void MakeRoom()
    {
        size_t held = 0;
        for (auto const& c : connections)
            held += c && c->fd >= 0;
        held += busy;
        while (held > limit) {
            Connection* oldest = nullptr;
            for (auto const& c : connections)
                if (c && c->fd >= 0 &&
                    (c->phase == Phase::Idle || c->phase == Phase::Head || c->phase == Phase::Closing) &&
                    (!oldest || c->since < oldest->since))
                    oldest = c.get();
            if (!oldest)
                return;
            Drop(*oldest);
            --held;
        }
    }

    void Drop(Connection& c)
    {
        budget.Give(c.share);
        c.share = 0;
        ::close(c.fd);
        c.fd = -1;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), &c), waiting.end());
    }

    void Enter(Connection& c, Phase phase, Clock::time_point deadline)
    {
        c.phase = phase;
        c.since = Clock::now();
        c.deadline = deadline;
    }

    // A reply of the front's own, and then the connection's close.
    void Refuse(Connection& c, std::string reply)
    {
        budget.Give(c.share);
        c.share = 0;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), &c), waiting.end());
        c.out = std::move(reply);
        c.bytes.clear();
        c.bytes.shrink_to_fit();
        Enter(c, Phase::Closing, Clock::now() + kLingerTime);
        Send(c);
    }
    void Refuse(Connection& c, int status, std::string const& text, std::string const& extra = {})
    {
        Refuse(c, StatusReply(status, text, "text/plain", extra));
    }

    void Send(Connection& c)
    {
        while (!c.out.empty()) {
            ssize_t const n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                Drop(c);
                return;
            }
            c.out.erase(0, static_cast<size_t>(n));
        }
        if (c.phase == Phase::Closing && !c.shut) {
            ::shutdown(c.fd, SHUT_WR);
            c.shut = true;
        }
    }

    void Ready(Connection& c, short events)
    {
        if (c.fd < 0)
            return;
        if (events & POLLOUT)
            Send(c);
        if (c.fd < 0 || !(events & (POLLIN | POLLHUP | POLLERR)))
            return;
        if (c.phase == Phase::Share) {
            // Nothing is read while it waits; a caller that went away is let go.
            if (events & (POLLHUP | POLLERR))
                Drop(c);
            return;
        }
        char scratch[64 * 1024];
        size_t want = sizeof scratch;
        if (c.phase == Phase::Body)
            want = std::min(want, c.requestBytes - c.bytes.size());
        else if (c.phase == Phase::Drain)
            want = static_cast<size_t>(std::min<uint64_t>(want, c.drainLeft));
        else if (c.phase == Phase::Idle || c.phase == Phase::Head)
            want = 16 * 1024;
        ssize_t n;
        do
            n = ::recv(c.fd, scratch, want, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            Drop(c);
            return;
        }
        size_t const got = static_cast<size_t>(n);
        c.windowBytes -= std::min<uint64_t>(c.windowBytes, got);
        switch (c.phase) {
        case Phase::Closing:
            return;
        case Phase::Drain:
            c.drainLeft -= got;
            if (c.drainLeft == 0)
                Refuse(c, StatusReply(200, Reply::Refusal("userfile", kTooLarge).Text(), kXml));
            return;
        default:
            c.bytes.append(scratch, got);
            Arrived(c);
        }
    }

    // New bytes of a head or a body.
    void Arrived(Connection& c)
    {
        if (c.phase == Phase::Idle)
            Enter(c, Phase::Head, Clock::now() + settings.headTime);
        if (c.phase == Phase::Head) {
            c.headBytes = c.scanner.Scan(c.bytes);
            if (c.scanner.Refusal().status)
                return Refuse(c, c.scanner.Refusal().status, c.scanner.Refusal().text);
            if (c.headBytes)
                HeadRead(c);
            return;
        }
        if (c.phase == Phase::Body && c.bytes.size() >= c.requestBytes)
            Dispatch(c);
    }

    void HeadRead(Connection& c)
    {
        c.head = ParseRequestHead(std::string_view(c.bytes).substr(0, c.headBytes));
        if (c.head.refusal.status)
            return Refuse(c, c.head.refusal.status, c.head.refusal.text);
        bool const form = c.head.method == "POST" && std::regex_match(c.head.path, formRoute);
        uint64_t const length = c.head.length;
        if (!form && length > BodyBudget::kSmallBody)
            return Refuse(c, 413, "Only a form sent to an endpoint may be larger than 64 KiB\n");
        if (length > kDrainLimit)
            return Refuse(c, StatusReply(413, Reply::Refusal("userfile", kTooLarge).Text(), kXml));
        if (c.head.continueWanted) {
            // Answered here: the worker's library is not to answer it again.
            c.bytes.erase(c.head.expectAt, c.head.expectBytes);
            c.headBytes -= c.head.expectBytes;
        }
        auto const now = Clock::now();
        if (length > kMaxBody) {
            // Read to its end without being kept, for its refusal.
            uint64_t const buffered = std::min<uint64_t>(length, c.bytes.size() - c.headBytes);
            c.drainLeft = length - buffered;
            c.bytes.erase(0, c.headBytes + static_cast<size_t>(buffered));
            if (c.drainLeft == 0)
                return Refuse(c, StatusReply(200, Reply::Refusal("userfile", kTooLarge).Text(), kXml));
            StartBody(c, Phase::Drain, now);
            return;
        }
        c.requestBytes = c.headBytes + static_cast<size_t>(length);
        if (length == 0 || c.bytes.size() >= c.requestBytes)
            return Dispatch(c);
        Enter(c, Phase::Share, now + settings.bodyWait);
        waiting.push_back(&c);
    }

    void StartBody(Connection& c, Phase phase, Clock::time_point now)
    {
        Enter(c, phase, now + settings.requestTime);
        NewWindow(c, now);
        if (c.head.continueWanted) {
            c.out += "HTTP/1.1 100 Continue\r\n\r\n";
            Send(c);
        }
    }

    void NewWindow(Connection& c, Clock::time_point now)
    {
        c.windowEnd = now + settings.rateWindow;
        c.windowBytes = static_cast<uint64_t>(settings.bodyRate) *
            static_cast<uint64_t>(settings.rateWindow.count()) / 1000;
    }

    // Gives shares to the waiting bodies, first come first served; a small one may pass a large.
    void Grant(Clock::time_point now)
    {
        bool largeWaits = false;
        for (auto it = waiting.begin(); it != waiting.end();) {
            Connection& c = **it;
            size_t const bytes = c.requestBytes - c.headBytes;
            bool const large = bytes > BodyBudget::kSmallBody;
            if ((large && largeWaits) || !budget.Take(bytes, now, [] { return false; })) {
                largeWaits = largeWaits || large;
                ++it;
                continue;
            }
            it = waiting.erase(it);
            c.share = bytes;
            c.bytes.reserve(c.requestBytes);
            StartBody(c, Phase::Body, now);
            if (c.fd >= 0 && c.bytes.size() >= c.requestBytes)
                Dispatch(c);
        }
    }

    // The deadlines of a connection's phase, and its body's rate.
    void Check(Connection& c, Clock::time_point now)
    {
        if (c.fd < 0 || c.phase == Phase::Busy)
            return;
        bool const body = c.phase == Phase::Body || c.phase == Phase::Drain;
        if (body && now >= c.windowEnd) {
            if (c.windowBytes > 0)
                return Refuse(c, 408, "The body came more slowly than the service takes\n");
            NewWindow(c, now);
        }
        if (now < c.deadline)
            return;
        switch (c.phase) {
        case Phase::Idle:
        case Phase::Closing:
            return Drop(c);
        case Phase::Head:
            return Refuse(c, 408, "The request head took longer than the service waits\n");
        case Phase::Share: {
            auto const wait = std::chrono::duration_cast<std::chrono::seconds>(settings.bodyWait).count();
            return Refuse(c, 503,
                          "The service holds as many requests as it may; try again in a few seconds\n",
                          "Retry-After: " + std::to_string(std::max<int64_t>(1, wait)) + "\r\n");
        }
        default:
            return Refuse(c, 408, "The request took longer than the service waits\n");
        }
    }

    void Dispatch(Connection& c)
    {
        c.phase = Phase::Busy;
        ++busy;
        // The worker holds it until it hands it back.
        for (auto& owned : connections)
            if (owned.get() == &c) {
                whole.push_back(std::move(owned));
                break;
            }
    }

    // The whole requests go to the workers, but for the last, which this thread serves: a small
    // one before reading on, a larger one once the reading role is given to an idle worker; true
    // when that worker took it. With no worker idle, or when the role is taken back before the
    // worker started, this thread goes on reading.
    bool ServeOneHere()
    {
        std::shared_ptr<Connection> last = std::move(whole.back());
        whole.pop_back();
        for (auto& connection : whole)
            workers->enqueue([this, connection = std::move(connection)] { Serve(connection); });
        whole.clear();
        if (last->share <= BodyBudget::kSmallBody) {
            // Waking a worker to read meanwhile costs more than a small answer.
            Answer(*last);
            std::lock_guard<std::mutex> hold(handLock);
            handed.push_back(std::move(last));
            return false;
        }
        Workers::Ticket const ticket = workers->TryGive([this] { Read(); });
        if (!ticket.worker) {
            workers->enqueue([this, connection = std::move(last)] { Serve(connection); });
            return false;
        }
        Answer(*last);
        if (!workers->TakeBack(ticket)) {
            Hand(last);
            return true;
        }
        // The worker had not yet started reading: this thread reads on, the connection back in
        // its hands.
        std::lock_guard<std::mutex> hold(handLock);
        handed.push_back(std::move(last));
        return false;
    }

    // On a worker.
    void Serve(std::shared_ptr<Connection> const& connection)
    {
        Answer(*connection);
        Hand(connection);
    }

    void Answer(Connection& c)
    {
        current = &c;
        c.status = 0;
        c.closing = false;
        bool closed = false;
        RequestStream stream(c, Clock::now() + settings.requestTime, svr_sock_);
        bool const ok =
            process_request(stream, ++c.served >= kRequestsPerConnection, closed, nullptr) && stream.Flush();
        current = nullptr;
        c.closing = c.closing || closed || !ok || c.status >= 400 || c.served >= kRequestsPerConnection;
        // What the caller sent after the request stays for the next one; a large buffer is let go.
        std::string rest = c.bytes.substr(std::min(c.requestBytes, c.bytes.size()));
        c.bytes.swap(rest);
        rest = std::string();
        if (c.share > BodyBudget::kSmallBody)
            trimDue = true;
        budget.Give(c.share);
        c.share = 0;
    }

    void FinishRequest(Connection& c)
    {
        --busy;
        if (c.closing) {
            Enter(c, Phase::Closing, Clock::now() + kLingerTime);
            c.bytes.clear();
            Send(c);
            return;
        }
        c.scanner = HeadScanner(settings.head);
        c.headBytes = c.requestBytes = 0;
        Enter(c, Phase::Idle, Clock::now() + settings.idleTime);
    }

    // Freed bodies go back to the system once the budget is empty again.
    void Trim(Clock::time_point now)
    {
        if (!trimDue || now < lastTrim + kTrimPause || budget.Held() != 0)
            return;
        trimDue = false;
        lastTrim = now;
        ::malloc_trim(0);
    }

    FrontSettings const& settings;
    BodyBudget budget;
    std::regex const formRoute;
    size_t limit = 0;
    int wake = -1;
    std::unique_ptr<Workers> workers;
    std::atomic<bool> ending{false};
    std::mutex handLock;
    std::deque<std::shared_ptr<Connection>> handed; // new, or back from a worker
    // Owned by the reader, passed on with the role.
    std::vector<pollfd> polled;
    std::vector<Connection*> owners;
    std::vector<std::shared_ptr<Connection>> whole; // read whole, to be served
    std::list<std::shared_ptr<Connection>> connections;
    std::deque<Connection*> waiting; // for a share, in order
    size_t busy = 0;
    std::atomic<bool> trimDue{false};
    Clock::time_point lastTrim;
};

bool IsOwnHost(std::string_view host, std::string const& listenAddress)
{
    // The name without its port; an IPv6 address comes in brackets.
    std::string_view name = host;
    if (!name.empty() && name.front() == '[') {
        size_t const close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        std::string_view const rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        name = name.substr(1, close - 1);
    } else if (size_t const colon = name.rfind(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    if (name.empty())
        return false;
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower == listenAddress)
        return true;
    return lower == "::1" ||
        (lower.rfind("127.", 0) == 0 && lower.find_first_not_of("0123456789.") == std::string::npos);
}

bool IsLoopbackAddress(std::string const& address)
{
    return address == "::1" || address == "localhost" || address.rfind("127.", 0) == 0 ||
        address.rfind("::ffff:127.", 0) == 0;
}

HttpFront::HttpFront(Service& owner, FrontSettings frontSettings)
    : service(owner)
    , settings(std::move(frontSettings))
    , server(std::make_unique<GuardedServer>(settings))
{
    // Bodies of a mebibyte or more are mapped on their own, so that their memory goes back to the
    // system when they are freed, whatever came before. Below that, a worker's heap keeps up to a
    // mebibyte free at its top: the scratch that SQLite frees after each query is not handed back
    // to the system and faulted in again on every request (large bodies are trimmed apart).
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    server->set_tcp_nodelay(true);
    server->set_payload_max_length(kMaxBody);
    server->set_logger(
        [this](httplib::Request const&, httplib::Response const& res) { server->ReplyWritten(res.status); });
    // The program's body may begin with a preamble that the library's own multipart reader
    // refuses: multipart bodies reach the handlers raw, their type kept aside.
    server->set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        if (!IsOwnHost(req.get_header_value("Host"), settings.address)) {
            res.status = 403;
            res.set_content("This service answers only requests addressed to its own name\n", "text/plain");
            res.set_header("Connection", "close");
            server->CloseAfterReply();
            return httplib::Server::HandlerResponse::Handled;
        }
        static std::regex const formRoute(kFormRoute);
        if (auto refusal =
                RefuseCrossSite(req.method, req.method == "POST" && std::regex_match(req.path, formRoute),
                                req.has_header("Origin"), req.get_header_value("Sec-Fetch-Site"),
                                req.get_header_value("Content-Type"))) {
            res.status = refusal->status;
            res.set_content(refusal->text, "text/plain");
            res.set_header("Connection", "close");
            server->CloseAfterReply();
            return httplib::Server::HandlerResponse::Handled;
        }
        auto& headers = const_cast<httplib::Request&>(req).headers;
        auto type = headers.find("Content-Type");
        if (type != headers.end()) {
            headers.emplace(kFormTypeHeader, type->second);
            type->second = "application/octet-stream";
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    AddRoutes();
    if (settings.testHooks)
        AddTestHooks();
}

HttpFront::~HttpFront() = default;

void HttpFront::AddRoutes()
{
    server->Get("/", [](httplib::Request const&, httplib::Response& res) {
        res.set_content(HomePage(), "text/html; charset=utf-8");
    });
    server->Post(
        kFormRoute,
        [this](httplib::Request const& req, httplib::Response& res, httplib::ContentReader const& reader) {
            std::string body;
            bool tooLarge = false;
            // No more than the front read.
            size_t const limit = server->BodyLength();
            body.reserve(
                std::min(limit, static_cast<size_t>(req.get_header_value<uint64_t>("Content-Length"))));
            reader([&](char const* data, size_t length) {
                if (body.size() + length > limit) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, length);
                return true;
            });
            if (tooLarge) {
                res.set_content(Reply::Refusal("userfile", kTooLarge).Text(), kXml);
                return;
            }
            MultipartResult parsed =
                ParseMultipart(std::move(body), BoundaryOf(req.get_header_value(kFormTypeHeader)));
            if (!parsed.ok) {
                res.set_content(Reply::Refusal("Form", parsed.error).Text(), kXml);
                return;
            }
            Area const area = req.matches[1].length() ? Area::Test : Area::Production;
            auto reply = service.Handle(area, req.matches[2].str(), parsed.form, server->Caller(req));
            if (!reply) {
                res.status = 404;
                return;
            }
            res.body = std::move(*reply);
            res.set_header("Content-Type", kXml);
        });
}

void HttpFront::AddTestHooks()
{
    auto areaOf = [](httplib::Request const& req) {
        return req.get_param_value("area") == "test" ? Area::Test : Area::Production;
    };
    server->Post("/hooks/reset", [this](httplib::Request const& req, httplib::Response& res) {
        if (!FromLoopback(req)) {
            res.status = 403;
            return;
        }
        service.Reset();
        res.set_content("reset\n", "text/plain");
    });
    server->Post("/hooks/seed", [this, areaOf](httplib::Request const& req, httplib::Response& res) {
        if (!FromLoopback(req)) {
            res.status = 403;
            return;
        }
        if (!service.SeedAccount(areaOf(req), req.get_param_value("email"), req.get_param_value("code"),
                                 req.get_param_value("name"))) {
            res.status = 400;
            return;
        }
        res.set_content("seeded\n", "text/plain");
    });
    server->Get("/hooks/outbox", [this](httplib::Request const& req, httplib::Response& res) {
        if (!FromLoopback(req)) {
            res.status = 403;
            return;
        }
        auto mail = service.LatestMailTo(req.get_param_value("to"));
        if (!mail) {
            res.status = 404;
            return;
        }
        res.set_content(*mail, "text/plain; charset=utf-8");
    });
}

int HttpFront::Bind()
{
    int const port = settings.port == 0 ? server->bind_to_any_port(settings.address.c_str())
        : server->bind_to_port(settings.address.c_str(), settings.port) ? settings.port
                                                                        : -1;
    if (port >= 0) {
        server->WidenBacklog();
        service.Opened();
    }
    return port;
}

void HttpFront::Serve() { server->Run(); }

void HttpFront::Stop() { server->stop(); }

} // namespace service
