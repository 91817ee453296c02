#include "service/HttpFront.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "service/BodyBudget.h"
#include "service/CallerIdentity.h"
#include "service/HeadReader.h"
#include "service/HomePage.h"
#include "service/Multipart.h"
#include "service/Reply.h"
#include "service/Service.h"
#include "service/Workers.h"

namespace service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

char const* const kXml = "text/xml; charset=utf-8";
char const* const kText = "text/plain";
char const* const kTooLarge = "The request is larger than 8 MiB";
// Form bodies up to this size are read to their end without being kept, so that an oversized
// one still gets its reply.
constexpr uint64_t kDrainLimit = 256 * 1024 * 1024;
// How long a closing connection is still read, so that its caller gets the reply before the close.
constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr int kRequestsPerConnection = 1000;
// Bytes asked of a socket at once while a head is read.
constexpr size_t kHeadRead = 16 * 1024;
// What a head may hold before it takes of the whole service's bound of heads.
constexpr size_t kFreeHead = 2 * kHeadRead;
// Of a connection's buffer, what stays for its next head.
constexpr size_t kKeptBuffer = 2 * kHeadRead;
// Of a caller's connections, how many are looked at for one to close at a time, the earliest first.
constexpr size_t kDropLooks = 64;
// A body up to this size is sent in one piece with its head.
constexpr size_t kGathered = 64 * 1024;
// What a request being served may make of a reply, as a caller's bound of replies held counts it:
// a piece of a recording, as the program sends them.
constexpr size_t kReplyMade = 4 * 1024 * 1024;

// Whether a caller holding `own` may take `bytes` more of a bound of the whole service of which
// `all` is held: within it, or as its first, so that callers at their bounds never keep one
// holding nothing waiting.
bool WithinRoom(size_t all, size_t own, size_t bytes, size_t bound)
{
    return own == 0 || all + bytes <= bound;
}

// What the front answers: a status, its content, and whether the connection ends after it.
struct Answer {
    int status = 200;
    std::string type = kText;
    std::string body;
    std::string extra; // further header lines, each ended by CR LF
    bool close = false;
    bool headOnly = false; // a HEAD request: the length of the body, not the body
};

Answer Refusal(int status, std::string text, std::string extra = {})
{
    Answer answer;
    answer.status = status;
    answer.body = std::move(text);
    answer.extra = std::move(extra);
    answer.close = true;
    return answer;
}

Answer XmlAnswer(std::string text, int status = 200)
{
    Answer answer;
    answer.status = status;
    answer.type = kXml;
    answer.body = std::move(text);
    return answer;
}

// The refusal of a body larger than the service takes.
Answer TooLarge(int status = 200)
{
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
    return head + answer.extra + "\r\n";
}

// A query's value of that name, its escapes decoded ("+" is a blank).
std::string QueryValue(std::string_view target, std::string_view name)
{
    size_t const question = target.find('?');
    if (question == std::string_view::npos)
        return {};
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        size_t const amp = query.find('&');
        std::string_view const pair = query.substr(0, amp);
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

// What a connection waits for.
enum class Phase {
    Idle, // the first byte of a head
    Head, // the rest of the head
    Share, // its body's share of the budget
    Body, // the rest of the body
    Drain, // the rest of an oversized body, which is not kept
    Busy, // a worker serves its request
    Writing, // its reply is taken by the caller
    Closing, // its last reply sent, the caller's close (or the time)
};

class Session;

// The deadlines of one loop's connections, looked at a few times a second on that loop's thread,
// in place of a timer that each connection moves at each step of each request.
struct Sweep {
    explicit Sweep(asio::io_context& io)
        : timer(std::make_unique<asio::steady_timer>(io))
    {
    }
    std::unique_ptr<asio::steady_timer> timer; // none once the loops have ended
    // Where the loop reads what is thrown away (a refused body, the bytes after a last reply):
    // the loop's own thread reads into it, one read at a time.
    std::vector<char> scratch = std::vector<char>(64 * 1024);
    std::mutex lock;
    std::unordered_set<Session*> sessions;
    bool ticking = false;
};

std::string Str(beast::string_view text) { return std::string(text.data(), text.size()); }

} // namespace

class HttpFront::Loop {
public:
    Loop(Service& service, FrontSettings settings)
        : service(service)
        , settings(std::move(settings))
        , budget(this->settings.bodyBudget,
                 static_cast<size_t>(this->settings.threads) * BodyBudget::kSmallBody, kMaxBody)
        , contexts(MakeContexts(LoopCount(this->settings.loopThreads)))
        , tick(TickOf(this->settings))
        , io(*contexts.front())
        , acceptor(io)
    {
        for (auto& context : contexts)
            sweeps.push_back(std::make_unique<Sweep>(*context));
    }

    ~Loop() { Finish(); }

    int Bind();
    void Serve();
    void Stop();

    // Called by the sessions.
    void Enter(Session* session);
    void Leave(Session* session);
    // Past a caller's limit, its own earliest connections waiting for a head or a share are
    // closed; past the limit of all, those of the callers holding the most. Its cost is the same
    // whatever the number of connections.
    void MakeRoom(std::string const& caller);
    // A connection closed for room that had begun a request meanwhile counts again.
    void Recount(Session* session);
    // A share, at once when it fits and no share that may go first waits before it; else the
    // session waits its turn.
    bool TakeShare(std::shared_ptr<Session> const& session, std::string const& caller, size_t bytes);
    void Withdraw(Session* session);
    void GiveShare(std::string const& caller, size_t bytes);
    // The clock of a caller's bodies: when one last brought bytes or began.
    std::shared_ptr<std::atomic<int64_t>> Progress(std::string const& caller);
    // When a body of the caller waiting since then is taken to wait on a stuck caller: none while
    // the caller holds no share, as it then waits on others, whose bodies are bounded in time.
    std::optional<Clock::time_point> StuckAt(std::string const& caller, Clock::time_point since);
    // The deadlines of a connection, looked at on its loop until it ends.
    void Watch(Sweep& sweep, Session* session);
    void Unwatch(Sweep& sweep, Session* session);
    // A whole request to a worker, at once when its caller is within its bounds of requests
    // served and replies held; else once it is, after the caller's requests before it.
    void Admit(std::shared_ptr<Session> session);
    // A request served: its caller's next may go. The first to go is given back, for the worker
    // that served this one to serve next without a wake-up; the others go to workers.
    std::shared_ptr<Session> Served(std::string const& caller);
    // The bytes of a large reply, held while its caller takes it.
    void TakeReply(std::string const& caller, size_t bytes);
    void GiveReply(std::string const& caller, size_t bytes);
    // The bytes of a head past its first, of the whole service's bound; false when they are not
    // there.
    bool TakeHead(std::string const& caller, size_t bytes);
    void GiveHead(std::string const& caller, size_t bytes);
    FrontHeld Held(std::string const* caller) const;
    // On a worker: the answer to a whole request.
    Answer Route(http::request_header<> const& head, std::string body, std::string const& caller,
                 bool loopback);

    Service& service;
    FrontSettings const settings;
    BodyBudget budget;

private:
    // Before the loop, which may end the last sessions as it goes.
    size_t limit = 0;
    mutable std::mutex sessionLock;
    // The connections counted, of all and of each caller: those not yet being closed for room.
    // Each caller's in the order they came, or were counted again; the callers by their count.
    size_t counted = 0;
    using Order = std::list<Session*>;
    std::unordered_map<std::string, Order> connectionsOf;
    std::set<std::pair<size_t, std::string const*>> byCount;
    // With the session lock.
    void Count(Session* session);
    void Uncount(Session* session);
    // One of the caller's connections that may be closed, uncounted; false when none was found
    // among the first looked at (those that may not are put last).
    bool DropOne(std::string const& caller, std::vector<std::shared_ptr<Session>>& dropped);
    mutable std::mutex shareLock;
    struct Waiting {
        std::shared_ptr<Session> session; // held here while it waits, with no operation pending
        std::string caller;
        size_t bytes;
    };
    std::deque<Waiting> waiting; // for a share, in order
    std::unordered_map<std::string, size_t> bytesOf; // the shares each caller holds
    std::unordered_map<std::string, std::shared_ptr<std::atomic<int64_t>>> progressOf;
    std::unordered_map<std::string, size_t> repliesOf; // the large replies each caller holds
    size_t repliesAll = 0;
    int servingAll = 0;
    std::unordered_map<std::string, size_t> headsOf; // the bytes of heads past their first
    size_t headsAll = 0;
    struct Requests {
        int serving = 0;
        std::deque<std::shared_ptr<Session>> waiting;
    };
    std::unordered_map<std::string, Requests> requestsOf; // with the share lock
    // Whether a caller may have one more request served; with the share lock.
    bool CallerMayServe(std::string const& caller, Requests const& requests) const;
    // The waiting requests of a caller that may go now, taken from its queue; with the share lock.
    void Release(std::string const& caller, std::vector<std::shared_ptr<Session>>& ready);
    // Those of every caller, the given one first; with the share lock.
    void ReleaseAll(std::string const& first, std::vector<std::shared_ptr<Session>>& ready);
    void Start(std::vector<std::shared_ptr<Session>> const& ready);

    // One event loop a thread: a connection lives on one of them, so that no loop waits on another's
    // locks or wakes another for its timers.
    static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(int count)
    {
        std::vector<std::unique_ptr<asio::io_context>> made;
        for (int i = 0; i < count; ++i)
            made.push_back(std::make_unique<asio::io_context>(1));
        return made;
    }
    // One a core unless told, so that a loop's connections do not wait behind each other.
    static int LoopCount(int asked)
    {
        if (asked > 0)
            return asked;
        return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
    }
    // Before the loops, so that a connection ended with its loop still finds its sweep.
    std::vector<std::unique_ptr<Sweep>> sweeps;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    size_t nextContext = 0;
    // How often the deadlines are looked at: a tenth of the shortest time the front waits.
    static Clock::duration TickOf(FrontSettings const& settings)
    {
        Clock::duration const shortest =
            std::min({Clock::duration(settings.idleTime), Clock::duration(settings.headTime),
                      Clock::duration(settings.requestTime), Clock::duration(settings.bodyWait),
                      Clock::duration(settings.rateWindow), Clock::duration(kLingerTime)});
        return std::clamp<Clock::duration>(shortest / 10, std::chrono::milliseconds(10),
                                           std::chrono::milliseconds(100));
    }
    Clock::duration const tick;
    void ArmSweep(Sweep& sweep);
    void Tick(Sweep& sweep);

public:
    asio::io_context& io; // the first loop's, which accepts
    tcp::acceptor acceptor;
    std::unique_ptr<Workers> workers;
    std::atomic<bool> stopped{false};
    bool finished = false;

private:
    void Accept();
    // The waiting shares that fit now, in turn; with the share lock. A large body waits behind an
    // earlier one that did not fit, unless it is of a caller holding little and that one is not.
    // Whether `own`'s share was among them; the others are added to `granted`.
    bool GrantWaiting(Session const* own, std::vector<std::shared_ptr<Session>>& granted);
    void Grant();
    // Whether a caller may hold that many bytes more; with the share lock.
    bool CallerMayTake(std::string const& caller, size_t bytes) const;
    size_t ConnectionLimit() const;
    void Finish();
    Answer Hook(http::request_header<> const& head, bool loopback);

    std::vector<std::thread> threads;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpFront::Loop& loop, Sweep& sweep, tcp::socket socket)
        : loop(loop)
        , sweep(sweep)
        , settings(loop.settings)
        , socket(std::move(socket))
    {
        boost::system::error_code error;
        this->socket.set_option(tcp::no_delay(true), error);
    }
    ~Session()
    {
        loop.Unwatch(sweep, this);
        loop.Leave(this);
    }

    void Start()
    {
        // Who calls, asked of the kernel once a connection, as the owner of its socket stays the
        // same for its life; the limits of each caller need it before the first byte is read.
        boost::system::error_code error;
        auto const remote = socket.remote_endpoint(error);
        auto const local = socket.local_endpoint(error);
        if (!error) {
            remoteAddress = remote.address().to_string();
            remotePort = remote.port();
            localAddress = local.address().to_string();
            localPort = local.port();
            caller = CallerIdentity(remoteAddress, remotePort, localAddress, localPort);
        }
        loop.Enter(this);
        loop.Watch(sweep, this);
        asio::dispatch(socket.get_executor(), [self = shared_from_this()] { self->NextHead(); });
    }

    // Whether MakeRoom may close it.
    bool Droppable() const
    {
        Phase const now = phase.load();
        return now == Phase::Idle || now == Phase::Head || now == Phase::Share || now == Phase::Closing ||
            (now == Phase::Busy && handBack == kAwaited);
    }
    std::string const& Caller() const { return caller; }
    // Whether the loop counts it among its caller's connections, and where; with the loop's
    // session lock.
    bool counted = false;
    std::list<Session*>::iterator place;

    // On its loop, with the sweep's lock: whether a deadline has passed.
    bool Due(Clock::time_point now) const { return until.load() <= now || windowUntil <= now; }
    // On its loop: what the passed deadlines mean.
    void Tick(Clock::time_point now)
    {
        if (windowUntil <= now) {
            windowUntil = Clock::time_point::max();
            WindowEnded();
        }
        if (until.load() <= now)
            Expired();
    }

    // From another thread.
    void Drop()
    {
        asio::post(socket.get_executor(), [self = shared_from_this()] {
            if (self->Droppable())
                self->Close();
            else
                self->loop.Recount(self.get());
        });
    }
    void Granted()
    {
        asio::post(socket.get_executor(), [self = shared_from_this()] {
            if (self->phase == Phase::Share)
                self->StartBody(Phase::Body);
            else
                self->loop.GiveShare(self->caller, static_cast<size_t>(self->length));
        });
    }

private:
    void Enter(Phase next, Clock::time_point until)
    {
        phase = next;
        this->until = until;
    }

    void Expired()
    {
        if (phase == Phase::Busy) {
            // Handed back by its worker: the next head's first byte is late.
            if (handBack == kAwaited)
                Close();
            return;
        }
        until = Clock::time_point::max();
        switch (phase.load()) {
        case Phase::Idle:
        case Phase::Closing:
            return Close();
        case Phase::Writing:
            return Close(true);
        case Phase::Head:
            return Refuse(Refusal(408, "The request head took longer than the service waits\n"));
        case Phase::Share: {
            auto const stuckAt = loop.StuckAt(caller, shareSince);
            if (!stuckAt || *stuckAt > Clock::now()) {
                until = stuckAt ? *stuckAt : Clock::now() + settings.bodyWait;
                return;
            }
            loop.Withdraw(this);
            auto const wait = std::chrono::duration_cast<std::chrono::seconds>(settings.bodyWait).count();
            return Refuse(Refusal(503,
                                  "The service holds as many of this caller's requests as it may, and they "
                                  "send nothing; try again once they end\n",
                                  "Retry-After: " + std::to_string(std::max<int64_t>(1, wait)) + "\r\n"));
        }
        case Phase::Body:
        case Phase::Drain:
            return Refuse(Refusal(408, "The request took longer than the service waits\n"));
        case Phase::Busy:
            return;
        }
    }

    // On the worker, once its whole reply was taken at once and nothing waits in the buffer: the
    // first byte of the next head is awaited from here, so that no turn of the loop is asked for
    // the end of the reply. The worker only registers the wait, and touches nothing after it.
    void HandBack()
    {
        reply = std::string();
        replyBody = std::string();
        until = Clock::now() + settings.idleTime;
        socket.async_wait(tcp::socket::wait_read,
                          [self = shared_from_this()](boost::system::error_code error) {
                              if (self->phase != Phase::Busy)
                                  return;
                              // Come before the worker was through: the worker asks the loop for the head.
                              int registering = kRegistering;
                              if (self->handBack.compare_exchange_strong(registering, kEarly))
                                  return;
                              self->handBack = kRegistering;
                              if (error)
                                  return self->Close();
                              self->NextHead();
                          });
        int registering = kRegistering;
        if (handBack.compare_exchange_strong(registering, kAwaited))
            return;
        handBack = kRegistering;
        asio::post(socket.get_executor(), [self = shared_from_this()] {
            if (self->phase == Phase::Busy)
                self->NextHead();
        });
    }

    // A new rate window for a body or a reply.
    void StartWindow()
    {
        windowBytes = 0;
        windowLeast = std::min(WindowLeast(), Left());
        windowUntil = Clock::now() + settings.rateWindow;
    }

    void StopWindow() { windowUntil = Clock::time_point::max(); }

    // The bytes still to come or to go.
    uint64_t Left() const
    {
        if (phase == Phase::Writing)
            return reply.size() + replyBody.size() - written;
        return length - received;
    }

    uint64_t WindowLeast() const
    {
        return static_cast<uint64_t>(settings.bodyRate) * static_cast<uint64_t>(settings.rateWindow.count()) /
            1000;
    }

    void WindowEnded()
    {
        Phase const now = phase.load();
        if (windowBytes >= windowLeast) {
            StartWindow();
            return;
        }
        if (now == Phase::Body || now == Phase::Drain)
            return Refuse(Refusal(408, "The body came more slowly than the service takes\n"));
        if (now == Phase::Writing)
            return Close(true); // a reply not taken at the least rate
    }

    // The next request's head: what is buffered first, then what comes.
    void NextHead()
    {
        reader.emplace(settings.head, settings.address);
        if (buffer.size() == 0 && buffer.capacity() > kKeptBuffer)
            buffer.shrink_to_fit(); // after a long head
        if (buffer.size() == 0)
            Enter(Phase::Idle, Clock::now() + settings.idleTime);
        else
            Enter(Phase::Head, Clock::now() + settings.headTime);
        ParseHead();
    }

    void ReadHead()
    {
        size_t const wanted =
            buffer.size() + kHeadRead > kFreeHead ? buffer.size() + kHeadRead - kFreeHead : 0;
        if (wanted > headShare) {
            if (!loop.TakeHead(caller, wanted - headShare))
                return Refuse(Refusal(503,
                                      "The service holds as many long request heads as it may; try again "
                                      "shortly\n",
                                      "Retry-After: 1\r\n"));
            headShare = wanted;
        }
        socket.async_read_some(buffer.prepare(kHeadRead),
                               [self = shared_from_this()](boost::system::error_code error, size_t n) {
                                   self->HeadBytes(error, n);
                               });
    }

    void HeadBytes(boost::system::error_code error, size_t n)
    {
        if (phase != Phase::Idle && phase != Phase::Head)
            return;
        if (error || n == 0)
            return Close();
        buffer.commit(n);
        if (phase == Phase::Idle)
            Enter(Phase::Head, Clock::now() + settings.headTime);
        ParseHead();
    }

    void ParseHead()
    {
        switch (
            reader->Read(std::string_view(static_cast<char const*>(buffer.data().data()), buffer.size()))) {
        case HeadReader::State::More:
            return ReadHead();
        case HeadReader::State::Refused:
            return Refuse(Refusal(reader->Refused().status, reader->Refused().text));
        case HeadReader::State::Whole:
            break;
        }
        loop.GiveHead(caller, headShare);
        headShare = 0;
        buffer.consume(reader->Used());
        length = reader->Length();
        if (length > kDrainLimit)
            return Refuse(TooLarge(413));
        // A caller that waits for a go-ahead before its body gets the refusal it would get after it.
        if (length > kMaxBody && reader->ContinueWanted())
            return Refuse(TooLarge());
        sendContinue = reader->ContinueWanted();
        continueSent = false;
        body.clear();
        if (length > kMaxBody)
            return StartBody(Phase::Drain);
        if (length == 0)
            return Dispatch();
        shareSince = Clock::now();
        Enter(Phase::Share, shareSince + settings.bodyWait);
        if (loop.TakeShare(shared_from_this(), caller, static_cast<size_t>(length)))
            StartBody(Phase::Body);
    }

    void StartBody(Phase next)
    {
        if (next == Phase::Body) {
            share = static_cast<size_t>(length);
            progress = loop.Progress(caller);
            progress->store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        }
        Enter(next, Clock::now() + settings.requestTime);
        if (next == Phase::Body)
            body.reserve(static_cast<size_t>(length));
        // What came with the head.
        size_t const buffered = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length));
        if (next == Phase::Body)
            body.append(static_cast<char const*>(buffer.data().data()), buffered);
        buffer.consume(buffered);
        received = buffered;
        StartWindow();
        if (sendContinue && received < length) {
            sendContinue = false;
            continueSent = true;
            auto const text = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            asio::async_write(socket, asio::buffer(*text),
                              [self = shared_from_this(), text](boost::system::error_code error, size_t) {
                                  if (error)
                                      self->Close();
                              });
        }
        BodyProgress();
    }

    void BodyProgress()
    {
        if (received >= length) {
            StopWindow();
            if (phase == Phase::Drain)
                return Refuse(TooLarge());
            return Dispatch();
        }
        size_t const want = static_cast<size_t>(std::min<uint64_t>(length - received, 64 * 1024));
        if (phase == Phase::Body) {
            size_t const at = body.size();
            body.resize(at + want);
            socket.async_read_some(
                asio::buffer(body.data() + at, want),
                [self = shared_from_this(), at](boost::system::error_code error, size_t n) {
                    if (self->phase != Phase::Body)
                        return;
                    self->body.resize(at + (error ? 0 : n));
                    self->BodyBytes(error, n);
                });
        } else {
            socket.async_read_some(asio::buffer(sweep.scratch.data(), std::min(want, sweep.scratch.size())),
                                   [self = shared_from_this()](boost::system::error_code error, size_t n) {
                                       if (self->phase == Phase::Drain)
                                           self->BodyBytes(error, n);
                                   });
        }
    }

    void BodyBytes(boost::system::error_code error, size_t n)
    {
        if (error || n == 0)
            return Close();
        received += n;
        windowBytes += n;
        if (phase == Phase::Body)
            progress->store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        BodyProgress();
    }

    void Dispatch()
    {
        phase = Phase::Busy;
        until = Clock::time_point::max();
        ++served;
        loop.Admit(shared_from_this());
    }

public:
    // On a worker, once the front lets the caller's request go: then those of its caller that it
    // lets go in turn, on the same worker.
    static void Run(std::shared_ptr<Session> session)
    {
        while (session)
            session = session->Serve();
    }

private:
    // On a worker; the caller's next request to serve here, if any.
    std::shared_ptr<Session> Serve()
    {
        Answer answer;
        try {
            answer = loop.Route(reader->Header(), std::move(body), caller, IsLoopbackAddress(remoteAddress));
        } catch (std::exception const& error) {
            std::cerr << "quillora-service: " << error.what() << "\n";
            answer = Refusal(500, "The service could not answer this request\n");
        }
        body = std::string();
        loop.GiveShare(caller, share);
        share = 0;
        // Held against the caller's bound before its next request goes.
        if (!answer.headOnly && answer.body.size() > kGathered &&
            reader->Header().method() != http::verb::head) {
            loop.TakeReply(caller, answer.body.size());
            replyShare = answer.body.size();
        }
        std::shared_ptr<Session> next = loop.Served(caller);
        // A 100 Continue may still be on its way, and the loop closes the connection when it
        // fails: the reply is then made and written by the loop alone.
        if (continueSent) {
            asio::post(socket.get_executor(),
                       [self = shared_from_this(), answer = std::move(answer)]() mutable {
                           self->Compose(std::move(answer));
                           self->Write();
                       });
            return next;
        }
        Compose(std::move(answer));
        // What the socket takes at once leaves from here, without waiting and without a turn of
        // the loop; the loop writes the rest. No operation of the loop is pending on the socket
        // while a worker serves it.
        size_t const total = reply.size() + replyBody.size();
        while (written < total) {
            char const* from =
                written < reply.size() ? reply.data() + written : replyBody.data() + (written - reply.size());
            size_t const size = written < reply.size() ? reply.size() - written : total - written;
            ssize_t const sent = ::send(socket.native_handle(), from, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            written += static_cast<size_t>(sent);
        }
        if (written == total && !closeAfter && replyShare == 0 && buffer.size() == 0)
            HandBack();
        else
            asio::post(socket.get_executor(), [self = shared_from_this()] { self->Write(); });
        return next;
    }

    // The reply's head and body, on the worker (or the loop, after a 100 Continue).
    void Compose(Answer answer)
    {
        answer.close =
            answer.close || answer.status >= 400 || !reader->KeepAlive() || served >= kRequestsPerConnection;
        answer.headOnly = reader->Header().method() == http::verb::head;
        reply = ReplyHead(answer);
        // A small body leaves with its head; a large one after it, without a copy.
        if (!answer.headOnly && answer.body.size() <= kGathered)
            reply += answer.body;
        else if (!answer.headOnly)
            replyBody = std::move(answer.body);
        closeAfter = answer.close;
        written = 0;
    }

    // The rest of the reply, on the loop.
    void Write()
    {
        if (written >= reply.size() + replyBody.size())
            return WriteMore();
        Enter(Phase::Writing, Clock::now() + std::chrono::hours(1));
        StartWindow();
        WriteMore();
    }

    void WriteMore()
    {
        size_t const total = reply.size() + replyBody.size();
        if (written >= total) {
            StopWindow();
            loop.GiveReply(caller, replyShare);
            replyShare = 0;
            reply = std::string();
            replyBody = std::string();
            if (closeAfter)
                return Linger();
            return NextHead();
        }
        asio::const_buffer slice;
        if (written < reply.size())
            slice = asio::buffer(reply.data() + written, reply.size() - written);
        else
            slice = asio::buffer(replyBody.data() + (written - reply.size()), total - written);
        socket.async_write_some(slice,
                                [self = shared_from_this()](boost::system::error_code error, size_t n) {
                                    if (self->phase != Phase::Writing)
                                        return;
                                    if (error)
                                        return self->Close();
                                    self->written += n;
                                    self->windowBytes += n;
                                    self->WriteMore();
                                });
    }

    // A reply of the front's own, and then the connection's close.
    void Refuse(Answer answer)
    {
        loop.GiveHead(caller, headShare);
        headShare = 0;
        loop.GiveShare(caller, share);
        share = 0;
        loop.GiveReply(caller, replyShare);
        replyShare = 0;
        StopWindow();
        boost::system::error_code error;
        socket.cancel(error);
        answer.close = true;
        reply = ReplyHead(answer) + answer.body;
        replyBody.clear();
        closeAfter = true;
        written = 0;
        Enter(Phase::Writing, Clock::now() + kLingerTime + settings.rateWindow);
        WriteMore();
    }

    // The caller's close is awaited a little, reading what it still sends, so that it gets the
    // reply before the close.
    void Linger()
    {
        boost::system::error_code error;
        socket.shutdown(tcp::socket::shutdown_send, error);
        Enter(Phase::Closing, Clock::now() + kLingerTime);
        LingerRead();
    }

    void LingerRead()
    {
        socket.async_read_some(asio::buffer(sweep.scratch),
                               [self = shared_from_this()](boost::system::error_code error, size_t n) {
                                   if (self->phase != Phase::Closing)
                                       return;
                                   if (error || n == 0)
                                       return self->Close();
                                   self->LingerRead();
                               });
    }

    // Closes the connection; an abort drops what the system still holds to send.
    void Close(bool abort = false)
    {
        if (phase == Phase::Share)
            loop.Withdraw(this);
        loop.GiveHead(caller, headShare);
        headShare = 0;
        loop.GiveShare(caller, share);
        share = 0;
        loop.GiveReply(caller, replyShare);
        replyShare = 0;
        phase = Phase::Closing;
        until = Clock::time_point::max();
        StopWindow();
        boost::system::error_code error;
        if (abort)
            socket.set_option(asio::socket_base::linger(true, 0), error);
        else
            socket.shutdown(tcp::socket::shutdown_both, error);
        socket.close(error);
        body = std::string();
        reply = std::string();
        replyBody = std::string();
    }

    HttpFront::Loop& loop;
    Sweep& sweep;
    FrontSettings const& settings;
    tcp::socket socket;
    // The phase's deadline, and the end of the rate window; on the loop.
    // Atomic, as a worker that hands the connection back sets it.
    std::atomic<Clock::time_point> until{Clock::time_point::max()};
    // A worker's hand-back: kAwaited once the worker is through and the loop awaits the next head
    // (the loop may then close the connection); kEarly when the wait ended before that.
    static constexpr int kRegistering = 0;
    static constexpr int kAwaited = 1;
    static constexpr int kEarly = 2;
    std::atomic<int> handBack{kRegistering};
    Clock::time_point windowUntil = Clock::time_point::max();
    std::atomic<Phase> phase{Phase::Idle};
    beast::flat_buffer buffer;
    std::optional<HeadReader> reader;
    uint64_t length = 0; // of the body
    uint64_t received = 0;
    uint64_t windowBytes = 0;
    uint64_t windowLeast = 0;
    size_t share = 0; // the bytes of the budget held
    Clock::time_point shareSince; // when it began to wait for its share
    std::shared_ptr<std::atomic<int64_t>> progress; // its caller's, while it holds a share
    size_t replyShare = 0; // the bytes of a large reply held
    size_t headShare = 0; // the bytes of the head past its first
    bool sendContinue = false;
    bool continueSent = false; // for the request being read or served
    std::string body;
    std::string reply; // the head, and a small body
    std::string replyBody; // a large body, sent after the head without a copy
    size_t written = 0;
    bool closeAfter = false;
    int served = 0;
    std::string caller;
    std::string remoteAddress;
    std::string localAddress;
    unsigned short remotePort = 0;
    unsigned short localPort = 0;
};

} // namespace

void HttpFront::Loop::Enter(Session* session)
{
    {
        std::lock_guard<std::mutex> hold(sessionLock);
        Count(session);
    }
    MakeRoom(session->Caller());
}

void HttpFront::Loop::Count(Session* session)
{
    auto const of = connectionsOf.try_emplace(session->Caller()).first;
    Order& order = of->second;
    if (!order.empty())
        byCount.erase({order.size(), &of->first});
    session->place = order.insert(order.end(), session);
    byCount.insert({order.size(), &of->first});
    session->counted = true;
    ++counted;
}

void HttpFront::Loop::Uncount(Session* session)
{
    auto const of = connectionsOf.find(session->Caller());
    Order& order = of->second;
    byCount.erase({order.size(), &of->first});
    order.erase(session->place);
    session->counted = false;
    --counted;
    if (order.empty())
        connectionsOf.erase(of);
    else
        byCount.insert({order.size(), &of->first});
}

bool HttpFront::Loop::DropOne(std::string const& caller, std::vector<std::shared_ptr<Session>>& dropped)
{
    auto const of = connectionsOf.find(caller);
    if (of == connectionsOf.end())
        return false;
    Order& order = of->second;
    for (size_t look = 0; look < kDropLooks && look < order.size(); ++look) {
        Session* const session = order.front();
        if (!session->Droppable()) {
            order.splice(order.end(), order, order.begin());
            continue;
        }
        if (auto held = session->weak_from_this().lock())
            dropped.push_back(std::move(held));
        Uncount(session);
        return true;
    }
    return false;
}

void HttpFront::Loop::Watch(Sweep& sweep, Session* session)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> hold(sweep.lock);
        sweep.sessions.insert(session);
        start = !sweep.ticking;
        sweep.ticking = true;
    }
    if (start)
        asio::post(sweep.timer->get_executor(), [this, &sweep] { ArmSweep(sweep); });
}

void HttpFront::Loop::Unwatch(Sweep& sweep, Session* session)
{
    std::lock_guard<std::mutex> hold(sweep.lock);
    sweep.sessions.erase(session);
}

void HttpFront::Loop::ArmSweep(Sweep& sweep)
{
    if (!sweep.timer)
        return;
    sweep.timer->expires_after(tick);
    sweep.timer->async_wait([this, &sweep](boost::system::error_code error) {
        if (!error)
            Tick(sweep);
    });
}

// On the sweep's loop, the only thread that moves its connections' deadlines.
void HttpFront::Loop::Tick(Sweep& sweep)
{
    auto const now = Clock::now();
    std::vector<std::shared_ptr<Session>> due;
    {
        std::lock_guard<std::mutex> hold(sweep.lock);
        if (sweep.sessions.empty()) {
            sweep.ticking = false;
            return;
        }
        for (Session* session : sweep.sessions)
            if (auto held = session->weak_from_this().lock(); held && held->Due(now))
                due.push_back(std::move(held));
    }
    for (auto const& session : due)
        session->Tick(now);
    due.clear();
    ArmSweep(sweep);
}

void HttpFront::Loop::Leave(Session* session)
{
    std::lock_guard<std::mutex> hold(sessionLock);
    if (session->counted)
        Uncount(session);
}

void HttpFront::Loop::Recount(Session* session)
{
    std::lock_guard<std::mutex> hold(sessionLock);
    if (!session->counted)
        Count(session);
}

void HttpFront::Loop::MakeRoom(std::string const& caller)
{
    std::vector<std::shared_ptr<Session>> dropped;
    {
        std::lock_guard<std::mutex> hold(sessionLock);
        auto over = [&] {
            auto const of = connectionsOf.find(caller);
            return of != connectionsOf.end() && of->second.size() > settings.callerConnections;
        };
        while (over() && DropOne(caller, dropped)) {
        }
        // Past the limit of all, of the callers holding the most, and more than an even part.
        while (counted > limit) {
            size_t const even = limit / std::max<size_t>(1, connectionsOf.size());
            std::vector<std::string> most;
            for (auto it = byCount.rbegin();
                 it != byCount.rend() && it->first > even && most.size() < kDropLooks; ++it)
                most.push_back(*it->second);
            if (std::none_of(most.begin(), most.end(),
                             [&](std::string const& who) { return DropOne(who, dropped); }))
                break;
        }
    }
    for (auto& session : dropped)
        session->Drop();
}

bool HttpFront::Loop::CallerMayTake(std::string const& caller, size_t bytes) const
{
    auto const of = bytesOf.find(caller);
    return (of == bytesOf.end() ? 0 : of->second) + bytes <= std::max(settings.callerBodyBytes, kMaxBody);
}

bool HttpFront::Loop::TakeShare(std::shared_ptr<Session> const& session, std::string const& caller,
                                size_t bytes)
{
    std::vector<std::shared_ptr<Session>> granted;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(shareLock);
        waiting.push_back({session, caller, bytes});
        taken = GrantWaiting(session.get(), granted);
    }
    for (auto& other : granted)
        other->Granted();
    return taken;
}

void HttpFront::Loop::Withdraw(Session* session)
{
    std::vector<std::shared_ptr<Session>> withdrawn; // let go outside the lock
    std::lock_guard<std::mutex> hold(shareLock);
    for (auto it = waiting.begin(); it != waiting.end();)
        if (it->session.get() == session) {
            withdrawn.push_back(std::move(it->session));
            it = waiting.erase(it);
        } else {
            ++it;
        }
}

void HttpFront::Loop::GiveShare(std::string const& caller, size_t bytes)
{
    if (bytes == 0)
        return;
    {
        std::lock_guard<std::mutex> hold(shareLock);
        auto const of = bytesOf.find(caller);
        if (of != bytesOf.end() && (of->second -= std::min(of->second, bytes)) == 0) {
            bytesOf.erase(of);
            progressOf.erase(caller);
        }
    }
    budget.Give(bytes);
    Grant();
}

std::shared_ptr<std::atomic<int64_t>> HttpFront::Loop::Progress(std::string const& caller)
{
    std::lock_guard<std::mutex> hold(shareLock);
    auto& clock = progressOf[caller];
    if (!clock)
        clock = std::make_shared<std::atomic<int64_t>>(Clock::now().time_since_epoch().count());
    return clock;
}

std::optional<Clock::time_point> HttpFront::Loop::StuckAt(std::string const& caller, Clock::time_point since)
{
    std::lock_guard<std::mutex> hold(shareLock);
    if (bytesOf.count(caller) == 0)
        return std::nullopt;
    auto const clock = progressOf.find(caller);
    Clock::time_point const last = clock == progressOf.end()
        ? since
        : std::max(since, Clock::time_point(Clock::duration(clock->second->load(std::memory_order_relaxed))));
    return last + settings.bodyWait;
}

bool HttpFront::Loop::CallerMayServe(std::string const& caller, Requests const& requests) const
{
    auto const replies = repliesOf.find(caller);
    size_t const held = (replies == repliesOf.end() ? 0 : replies->second) +
        static_cast<size_t>(requests.serving) * kReplyMade;
    if (requests.serving >= std::max(1, settings.callerRequests) || held >= settings.callerReplyBytes)
        return false;
    return WithinRoom(repliesAll + static_cast<size_t>(servingAll) * kReplyMade, held, kReplyMade,
                      settings.replyBytes);
}

void HttpFront::Loop::Release(std::string const& caller, std::vector<std::shared_ptr<Session>>& ready)
{
    auto const of = requestsOf.find(caller);
    if (of == requestsOf.end())
        return;
    Requests& requests = of->second;
    while (!requests.waiting.empty() && CallerMayServe(caller, requests)) {
        ++requests.serving;
        ++servingAll;
        ready.push_back(std::move(requests.waiting.front()));
        requests.waiting.pop_front();
    }
    if (requests.serving == 0 && requests.waiting.empty())
        requestsOf.erase(of);
}

void HttpFront::Loop::ReleaseAll(std::string const& first, std::vector<std::shared_ptr<Session>>& ready)
{
    Release(first, ready);
    std::vector<std::string> others;
    for (auto const& [who, requests] : requestsOf)
        if (who != first && !requests.waiting.empty())
            others.push_back(who);
    for (auto const& who : others)
        Release(who, ready);
}

void HttpFront::Loop::Start(std::vector<std::shared_ptr<Session>> const& ready)
{
    for (auto const& session : ready)
        workers->Add([session] { Session::Run(session); });
}

void HttpFront::Loop::Admit(std::shared_ptr<Session> session)
{
    {
        std::lock_guard<std::mutex> hold(shareLock);
        Requests& requests = requestsOf[session->Caller()];
        if (!requests.waiting.empty() || !CallerMayServe(session->Caller(), requests)) {
            requests.waiting.push_back(std::move(session));
            return;
        }
        ++requests.serving;
        ++servingAll;
    }
    workers->Add([session = std::move(session)]() mutable { Session::Run(std::move(session)); });
}

std::shared_ptr<Session> HttpFront::Loop::Served(std::string const& caller)
{
    std::vector<std::shared_ptr<Session>> ready;
    {
        std::lock_guard<std::mutex> hold(shareLock);
        auto const of = requestsOf.find(caller);
        if (of != requestsOf.end()) {
            --of->second.serving;
            --servingAll;
        }
        ReleaseAll(caller, ready);
    }
    if (ready.empty())
        return nullptr;
    std::shared_ptr<Session> next = std::move(ready.front());
    ready.erase(ready.begin());
    Start(ready);
    return next;
}

void HttpFront::Loop::TakeReply(std::string const& caller, size_t bytes)
{
    std::lock_guard<std::mutex> hold(shareLock);
    repliesOf[caller] += bytes;
    repliesAll += bytes;
}

void HttpFront::Loop::GiveReply(std::string const& caller, size_t bytes)
{
    if (bytes == 0)
        return;
    std::vector<std::shared_ptr<Session>> ready;
    {
        std::lock_guard<std::mutex> hold(shareLock);
        auto const of = repliesOf.find(caller);
        if (of != repliesOf.end()) {
            size_t const given = std::min(of->second, bytes);
            repliesAll -= given;
            if ((of->second -= given) == 0)
                repliesOf.erase(of);
        }
        ReleaseAll(caller, ready);
    }
    Start(ready);
}

bool HttpFront::Loop::TakeHead(std::string const& caller, size_t bytes)
{
    std::lock_guard<std::mutex> hold(shareLock);
    auto const of = headsOf.find(caller);
    size_t const own = of == headsOf.end() ? 0 : of->second;
    if (!WithinRoom(headsAll, own, bytes, settings.headBytes))
        return false;
    headsOf[caller] += bytes;
    headsAll += bytes;
    return true;
}

void HttpFront::Loop::GiveHead(std::string const& caller, size_t bytes)
{
    if (bytes == 0)
        return;
    std::lock_guard<std::mutex> hold(shareLock);
    auto const of = headsOf.find(caller);
    if (of == headsOf.end())
        return;
    size_t const given = std::min(of->second, bytes);
    headsAll -= given;
    if ((of->second -= given) == 0)
        headsOf.erase(of);
}

FrontHeld HttpFront::Loop::Held(std::string const* caller) const
{
    FrontHeld held;
    {
        std::lock_guard<std::mutex> hold(sessionLock);
        if (!caller) {
            held.connections = counted;
        } else if (auto const of = connectionsOf.find(*caller); of != connectionsOf.end()) {
            held.connections = of->second.size();
        }
    }
    std::lock_guard<std::mutex> hold(shareLock);
    auto of = [caller](auto const& map) -> size_t {
        auto const found = map.find(*caller);
        return found == map.end() ? 0 : found->second;
    };
    if (!caller) {
        held.bodyBytes = budget.Held();
        held.replyBytes = repliesAll + static_cast<size_t>(servingAll) * kReplyMade;
        held.headBytes = headsAll;
        for (auto const& [who, requests] : requestsOf)
            held.waiting += requests.waiting.size();
        return held;
    }
    held.bodyBytes = of(bytesOf);
    held.headBytes = of(headsOf);
    held.replyBytes = of(repliesOf);
    if (auto const requests = requestsOf.find(*caller); requests != requestsOf.end()) {
        held.replyBytes += static_cast<size_t>(requests->second.serving) * kReplyMade;
        held.waiting = requests->second.waiting.size();
    }
    return held;
}

// Gives shares to the waiting bodies, first come first served; a small one may pass a large, and
// one whose caller holds its most waits for its own caller's shares without holding back others.
bool HttpFront::Loop::GrantWaiting(Session const* own, std::vector<std::shared_ptr<Session>>& granted)
{
    bool ownTaken = false;
    auto const noWait = [] { return true; };
    // Whether a large body of a caller holding little, or of any caller, waits before.
    bool firstWaits = false;
    bool largeWaits = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (!CallerMayTake(it->caller, it->bytes)) {
            ++it;
            continue;
        }
        auto const of = bytesOf.find(it->caller);
        size_t const callerHeld = of == bytesOf.end() ? 0 : of->second;
        bool const large = it->bytes > BodyBudget::kSmallBody;
        bool const first = callerHeld + it->bytes <= kMaxBody;
        bool const behind = large && (first ? firstWaits : largeWaits);
        if (behind || !budget.Take(it->bytes, Clock::now(), noWait, callerHeld)) {
            firstWaits = firstWaits || (large && first);
            largeWaits = largeWaits || large;
            ++it;
            continue;
        }
        bytesOf[it->caller] += it->bytes;
        if (it->session.get() == own)
            ownTaken = true;
        else
            granted.push_back(std::move(it->session));
        it = waiting.erase(it);
    }
    return ownTaken;
}

void HttpFront::Loop::Grant()
{
    std::vector<std::shared_ptr<Session>> granted;
    {
        std::lock_guard<std::mutex> hold(shareLock);
        GrantWaiting(nullptr, granted);
    }
    for (auto& session : granted)
        session->Granted();
}

size_t HttpFront::Loop::ConnectionLimit() const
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

int HttpFront::Loop::Bind()
{
    boost::system::error_code error;
    auto address = asio::ip::make_address(settings.address, error);
    if (error) {
        tcp::resolver resolver(io);
        auto const found = resolver.resolve(settings.address, "", error);
        if (error || found.empty())
            return -1;
        address = found.begin()->endpoint().address();
    }
    tcp::endpoint const endpoint(address, static_cast<unsigned short>(settings.port));
    acceptor.open(endpoint.protocol(), error);
    // Two services on one port are refused: no SO_REUSEPORT.
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        acceptor.close(error);
        return -1;
    }
    return acceptor.local_endpoint().port();
}

void HttpFront::Loop::Accept()
{
    size_t const at = nextContext++ % contexts.size();
    acceptor.async_accept(*contexts[at], [this, at](boost::system::error_code error, tcp::socket socket) {
        if (!acceptor.is_open() || stopped)
            return;
        // Who calls and the room for it are found on the connection's own loop, so that accepting
        // goes on meanwhile.
        if (!error)
            asio::post(*contexts[at],
                       [session = std::make_shared<Session>(*this, *sweeps[at], std::move(socket))] {
                           session->Start();
                       });
        else if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space)
            // Out of descriptors: room is made and accepting goes on shortly.
            MakeRoom({});
        Accept();
    });
}

void HttpFront::Loop::Serve()
{
    if (stopped || !acceptor.is_open())
        return;
    limit = ConnectionLimit();
    workers = std::make_unique<Workers>(static_cast<size_t>(settings.threads), settings.workerIdleTime);
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& context : contexts)
        guards.push_back(asio::make_work_guard(*context));
    Accept();
    // Stop may have come while the loop was made ready.
    if (stopped)
        for (auto& context : contexts)
            context->stop();
    for (size_t i = 1; i < contexts.size(); ++i)
        threads.emplace_back([this, i] { contexts[i]->run(); });
    io.run();
    Finish();
}

void HttpFront::Loop::Stop()
{
    stopped = true;
    asio::post(io, [this] {
        boost::system::error_code error;
        acceptor.close(error);
        io.stop();
    });
    for (auto& context : contexts)
        context->stop();
}

void HttpFront::Loop::Finish()
{
    if (finished)
        return;
    finished = true;
    for (auto& context : contexts)
        context->stop();
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
    threads.clear();
    // The loops have ended: their timers go before them.
    for (auto& sweep : sweeps)
        sweep->timer.reset();
    // Requests begun are finished; their replies are not written.
    if (workers)
        workers->Finish();
    // The requests still waiting for their caller's turn, and the bodies for their shares, go
    // before their loops.
    std::unordered_map<std::string, Requests> left;
    std::deque<Waiting> leftWaiting;
    {
        std::lock_guard<std::mutex> hold(shareLock);
        left.swap(requestsOf);
        leftWaiting.swap(waiting);
    }
    left.clear();
    leftWaiting.clear();
    boost::system::error_code error;
    acceptor.close(error);
}

Answer HttpFront::Loop::Route(http::request_header<> const& head, std::string body, std::string const& caller,
                              bool loopback)
{
    std::string const target = Str(head.target());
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
        if (body.size() > kMaxBody)
            return XmlAnswer(Reply::Refusal("userfile", kTooLarge).Text());
        auto const type = head[http::field::content_type];
        MultipartResult parsed =
            ParseMultipart(std::move(body), BoundaryOf(std::string_view(type.data(), type.size())));
        if (!parsed.ok)
            return XmlAnswer(Reply::Refusal("Form", parsed.error).Text());
        Area const area = form->test ? Area::Test : Area::Production;
        auto reply = service.Handle(area, std::string(form->endpoint), parsed.form, caller);
        if (!reply)
            return Refusal(404, "No such endpoint\n");
        return XmlAnswer(std::move(*reply));
    }
    if (settings.testHooks && path.rfind("/hooks/", 0) == 0)
        return Hook(head, loopback);
    return Refusal(404, "No such page\n");
}

Answer HttpFront::Loop::Hook(http::request_header<> const& head, bool loopback)
{
    std::string const target = Str(head.target());
    std::string const path = target.substr(0, target.find('?'));
    auto const method = head.method();
    bool const known = (method == http::verb::post && (path == "/hooks/reset" || path == "/hooks/seed")) ||
        (method == http::verb::get && path == "/hooks/outbox");
    if (!known)
        return Refusal(404, "No such page\n");
    if (!loopback)
        return Refusal(403, "Test hooks answer on loopback only\n");
    Answer answer;
    if (path == "/hooks/reset") {
        service.Reset();
        answer.body = "reset\n";
    } else if (path == "/hooks/seed") {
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

HttpFront::HttpFront(Service& service, FrontSettings settings)
    : loop(std::make_unique<Loop>(service, std::move(settings)))
{
}

HttpFront::~HttpFront() = default;

int HttpFront::Bind()
{
    int const port = loop->Bind();
    if (port >= 0)
        loop->service.Opened();
    return port;
}

void HttpFront::Serve() { loop->Serve(); }

void HttpFront::Stop() { loop->Stop(); }

FrontHeld HttpFront::Held() const { return loop->Held(nullptr); }

FrontHeld HttpFront::Held(std::string const& caller) const { return loop->Held(&caller); }

} // namespace service
