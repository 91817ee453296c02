#include "Connection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <utility>

#include "DeadlineSweep.h"
#include "FrontParts.h"
#include "Router.h"
#include "service/BodyBudget.h"

namespace service {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Form bodies up to this size are read to their end without being kept, so that an oversized
// one still gets its reply.
constexpr uint64_t kDrainLimit = 256 * 1024 * 1024;
constexpr int kRequestsPerConnection = 1000;
// Bytes asked of a socket at once while a head is read.
constexpr size_t kHeadRead = 16 * 1024;
// What a head may hold before it takes of the whole service's bound of heads.
constexpr size_t kFreeHead = 2 * kHeadRead;
// Of a connection's buffer, what stays for its next head.
constexpr size_t kKeptBuffer = 2 * kHeadRead;
// Of a body, what is read at most in one turn of the loop.
constexpr size_t kBodyTurn = 1024 * 1024;
// A body up to this size is sent in one piece with its head.
constexpr size_t kGathered = 64 * 1024;
// How long a worker that has answered waits for the connection's next request, when no other
// task wants it.
constexpr std::chrono::milliseconds kLinger{20};

} // namespace

Connection::Connection(FrontParts& front, DeadlineSweep& sweep, std::vector<char>& scratch,
                       tcp::socket socket)
    : front(front)
    , sweep(sweep)
    , scratch(scratch)
    , settings(front.settings)
    , socket(std::move(socket))
{
    boost::system::error_code error;
    this->socket.set_option(tcp::no_delay(true), error);
}

Connection::~Connection()
{
    sweep.Unwatch(this);
    front.room.Leave(this);
}

void Connection::Start(std::string const& from, bool outOfDescriptors)
{
    boost::system::error_code error;
    auto const remote = socket.remote_endpoint(error);
    auto const local = socket.local_endpoint(error);
    if (!error) {
        remoteAddress = remote.address().to_string();
        remotePort = remote.port();
        localAddress = local.address().to_string();
        localPort = local.port();
        caller = from;
    }
    front.room.Enter(this, outOfDescriptors);
    sweep.Watch(this);
    asio::dispatch(socket.get_executor(), [self = shared_from_this()] { self->NextHead(); });
}

bool Connection::Droppable() const { return Droppable(phase.load()); }

bool Connection::Droppable(Phase now) const
{
    return now == Phase::Idle || now == Phase::Head || now == Phase::Share || now == Phase::Turn ||
        now == Phase::Closing || (now == Phase::Busy && handBack == kAwaited);
}

void Connection::Tick(Clock::time_point now)
{
    if (windowUntil <= now) {
        windowUntil = Clock::time_point::max();
        WindowEnded();
    }
    if (until.load() <= now)
        Expired();
}

void Connection::Drop()
{
    asio::post(socket.get_executor(), [self = shared_from_this()] {
        // Seen waiting for its turn, it may be taken over by a worker meanwhile.
        Phase const seen = self->phase;
        if (self->Droppable(seen) && (seen != Phase::Turn || self->Claimed()))
            self->Close();
        else
            self->front.room.Recount(self.get());
    });
}

void Connection::Granted()
{
    asio::post(socket.get_executor(), [self = shared_from_this()] {
        if (self->phase == Phase::Share)
            self->StartBody(Phase::Body);
        else
            self->front.shares.Give(self->caller, static_cast<size_t>(self->length));
    });
}

void Connection::Turn(bool go)
{
    asio::post(socket.get_executor(), [self = shared_from_this(), go] {
        if (self->phase != Phase::Turn) {
            // Closed meanwhile: its turn is given back.
            if (go)
                self->front.turns.Served(self->caller, std::exchange(self->replyMade, 0), 0);
            return;
        }
        boost::system::error_code error;
        self->socket.cancel(error);
        if (!go)
            return self->Refuse(Refusal(503,
                                        "The service holds as many waiting requests as it may; try again "
                                        "shortly\n",
                                        "Retry-After: 1\r\n"));
        self->Work();
    });
}

void Connection::Work()
{
    Enter(Phase::Busy, Clock::time_point::max());
    front.workers->Add([self = shared_from_this()] { self->Serve(); }, caller);
}

void Connection::Enter(Phase next, Clock::time_point until)
{
    phase = next;
    this->until = until;
}

void Connection::Expired()
{
    switch (phase.load()) {
    case Phase::Busy:
        // Handed back by its worker: the next head's first byte is late. The end of a wait for
        // its turn, seen just before a worker took it over, is not its deadline.
        if (handBack == kAwaited && until.load() <= Clock::now())
            Close();
        return;
    case Phase::Turn:
        // Else its turn came meanwhile: it is served, and its deadline is no longer the loop's.
        if (front.turns.Withdraw(this)) {
            until = Clock::time_point::max();
            return Refuse(Refusal(503,
                                  "The service serves as many of this caller's requests as it may; try "
                                  "again shortly\n",
                                  "Retry-After: 1\r\n"));
        }
        return;
    default:
        break;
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
        auto const stuckAt = front.shares.StuckAt(caller, shareSince);
        if (!stuckAt || *stuckAt > Clock::now()) {
            until = stuckAt ? *stuckAt : Clock::now() + settings.bodyWait;
            return;
        }
        front.shares.Withdraw(this);
        auto const wait = std::chrono::duration_cast<std::chrono::seconds>(settings.bodyWait).count();
        return Refuse(Refusal(503,
                              "The service holds as many of this caller's requests as it may, and they "
                              "send nothing; try again once they end\n",
                              "Retry-After: " + std::to_string(std::max<int64_t>(1, wait)) + "\r\n"));
    }
    case Phase::Body:
    case Phase::Drain:
        return Refuse(Refusal(408, "The request took longer than the service waits\n"));
    case Phase::Turn:
    case Phase::Busy:
        return;
    }
}

void Connection::HandBack(Clock::time_point since)
{
    until = since + settings.idleTime;
    socket.async_read_some(buffer.prepare(kHeadRead),
                           [self = shared_from_this()](boost::system::error_code error, size_t n) {
                               if (self->phase != Phase::Busy)
                                   return;
                               // Come before the worker was through: the worker hands it to the loop.
                               int registering = kRegistering;
                               if (self->handBack.compare_exchange_strong(registering, kEarly)) {
                                   self->earlyError = error;
                                   self->earlyBytes = n;
                                   return;
                               }
                               self->handBack = kRegistering;
                               self->FirstHeadBytes(error, n);
                           });
    int registering = kRegistering;
    if (handBack.compare_exchange_strong(registering, kAwaited))
        return;
    handBack = kRegistering;
    asio::post(socket.get_executor(), [self = shared_from_this()] {
        if (self->phase == Phase::Busy)
            self->FirstHeadBytes(self->earlyError, self->earlyBytes);
    });
}

bool Connection::ServeNext()
{
    reply = std::string();
    replyBody = std::string();
    // As NextHead.
    reader.emplace(settings.head, settings.address);
    if (buffer.size() == 0) {
        if (buffer.capacity() > kKeptBuffer)
            buffer.shrink_to_fit();
        auto const since = Clock::now();
        // While its caller's other requests wait for their turn, the next would wait too.
        if (callerWaits ||
            !front.workers->Linger(socket.native_handle(),
                                   std::min<std::chrono::milliseconds>(kLinger, settings.idleTime))) {
            HandBack(since);
            return false;
        }
        auto const into = buffer.prepare(kHeadRead);
        ssize_t const n = ::recv(socket.native_handle(), into.data(), into.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            HandBack(since);
            return false;
        }
        if (n <= 0) {
            ToLoop([](Connection& self) { self.Close(); });
            return false;
        }
        buffer.commit(static_cast<size_t>(n));
    }
    // What is not whole at once, or waits for a share or a turn, goes on on the loop, from where
    // it is.
    switch (reader->Read(std::string_view(static_cast<char const*>(buffer.data().data()), buffer.size()))) {
    case HeadReader::State::More:
        ToLoop([](Connection& self) {
            self.Enter(Phase::Head, Clock::now() + self.settings.headTime);
            self.ReadHead();
        });
        return false;
    case HeadReader::State::Refused:
        ToLoop([](Connection& self) {
            self.Refuse(Refusal(self.reader->Refused().status, self.reader->Refused().text));
        });
        return false;
    case HeadReader::State::Whole:
        break;
    }
    uint64_t const bodyLength = reader->Length();
    bool const whole =
        !reader->ContinueWanted() && bodyLength <= kMaxBody && buffer.size() - reader->Used() >= bodyLength;
    if (!whole || (bodyLength > 0 && !front.shares.TakeAtOnce(caller, static_cast<size_t>(bodyLength)))) {
        ToLoop([](Connection& self) { self.HeadWhole(); });
        return false;
    }
    buffer.consume(reader->Used());
    length = bodyLength;
    sendContinue = false;
    continueSent = false;
    body.clear();
    if (length > 0) {
        share = static_cast<size_t>(length);
        progress = front.shares.Progress(caller);
        progress->store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        body.assign(static_cast<char const*>(buffer.data().data()), share);
        buffer.consume(share);
    }
    received = length;
    ++served;
    replyMade = Router::MakesLargeReply(reader->Header()) ? RequestTurns::kReplyMade : 0;
    if (!front.turns.AdmitAtOnce(caller, replyMade)) {
        ToLoop([](Connection& self) { self.Admission(); });
        return false;
    }
    // Other callers' tasks wait for a worker: this one takes its turn among them.
    if (front.workers->Wanted()) {
        front.workers->Add([self = shared_from_this()] { self->Serve(); }, caller);
        return false;
    }
    return true;
}

void Connection::ToLoop(void (*then)(Connection&))
{
    asio::post(socket.get_executor(), [self = shared_from_this(), then] {
        if (self->phase == Phase::Busy)
            then(*self);
    });
}

void Connection::FirstHeadBytes(boost::system::error_code error, size_t n)
{
    if (error || n == 0)
        return Close();
    buffer.commit(n);
    Enter(Phase::Head, Clock::now() + settings.headTime);
    ParseHead();
}

void Connection::StartWindow()
{
    windowBytes = 0;
    windowLeast = std::min(WindowLeast(), Left());
    windowUntil = Clock::now() + settings.rateWindow;
}

uint64_t Connection::Left() const
{
    if (phase == Phase::Writing)
        return reply.size() + replyBody.size() - written;
    return length - received;
}

uint64_t Connection::WindowLeast() const
{
    return static_cast<uint64_t>(settings.bodyRate) * static_cast<uint64_t>(settings.rateWindow.count()) /
        1000;
}

void Connection::WindowEnded()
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

void Connection::NextHead()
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

void Connection::ReadHead()
{
    size_t const wanted = buffer.size() + kHeadRead > kFreeHead ? buffer.size() + kHeadRead - kFreeHead : 0;
    if (wanted > headShare) {
        if (!front.heads.Take(caller, wanted - headShare))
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

void Connection::HeadBytes(boost::system::error_code error, size_t n)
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

void Connection::ParseHead()
{
    switch (reader->Read(std::string_view(static_cast<char const*>(buffer.data().data()), buffer.size()))) {
    case HeadReader::State::More:
        return ReadHead();
    case HeadReader::State::Refused:
        return Refuse(Refusal(reader->Refused().status, reader->Refused().text));
    case HeadReader::State::Whole:
        break;
    }
    HeadWhole();
}

void Connection::HeadWhole()
{
    front.heads.Give(caller, headShare);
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
    if (front.shares.Take(shared_from_this(), caller, static_cast<size_t>(length)))
        StartBody(Phase::Body);
}

void Connection::StartBody(Phase next)
{
    if (next == Phase::Body) {
        share = static_cast<size_t>(length);
        progress = front.shares.Progress(caller);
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

void Connection::BodyProgress()
{
    if (phase == Phase::Body && !BodyAtOnce())
        return Close();
    if (received >= length) {
        StopWindow();
        if (phase == Phase::Drain)
            return Refuse(TooLarge());
        return Dispatch();
    }
    if (phase == Phase::Body) {
        socket.async_wait(tcp::socket::wait_read,
                          [self = shared_from_this()](boost::system::error_code error) {
                              if (self->phase != Phase::Body)
                                  return;
                              if (error)
                                  return self->Close();
                              self->BodyProgress();
                          });
        return;
    }
    size_t const want = static_cast<size_t>(std::min<uint64_t>(length - received, scratch.size()));
    socket.async_read_some(asio::buffer(scratch.data(), want),
                           [self = shared_from_this()](boost::system::error_code error, size_t n) {
                               if (self->phase == Phase::Drain)
                                   self->BodyBytes(error, n);
                           });
}

bool Connection::BodyAtOnce()
{
    // What the socket holds is read in this turn of the loop, up to a bound, so that a large body
    // takes a few turns of a busy loop rather than one for each read. The body grows by what is
    // there, as it is filled with zeros first.
    size_t taken = 0;
    while (received < length && taken < kBodyTurn) {
        int held = 0;
        if (::ioctl(socket.native_handle(), FIONREAD, &held) != 0)
            return false;
        size_t const at = body.size();
        size_t const want = std::min({static_cast<size_t>(length - received), kBodyTurn - taken,
                                      static_cast<size_t>(std::max(held, 1))});
        body.resize(at + want);
        ssize_t const n = ::recv(socket.native_handle(), body.data() + at, want, MSG_DONTWAIT);
        body.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        received += static_cast<size_t>(n);
        windowBytes += static_cast<size_t>(n);
        taken += static_cast<size_t>(n);
        progress->store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    return true;
}

void Connection::BodyBytes(boost::system::error_code error, size_t n)
{
    if (error || n == 0)
        return Close();
    received += n;
    windowBytes += n;
    BodyProgress();
}

void Connection::Dispatch()
{
    ++served;
    replyMade = Router::MakesLargeReply(reader->Header()) ? RequestTurns::kReplyMade : 0;
    Admission();
}

void Connection::Admission()
{
    Enter(Phase::Turn, Clock::now() + settings.turnWait);
    if (front.turns.AdmitAtOnce(caller, replyMade))
        return Work();
    // What waits holds no more than its head: an empty buffer is given up, and kept for the next
    // head when the request goes at once.
    if (buffer.size() == 0 && buffer.capacity() > 0)
        buffer.shrink_to_fit();
    size_t const head = 2 * reader->Used() + buffer.capacity();
    ++watch;
    // Once it waits, the worker whose request frees its turn may take it over at any moment:
    // nothing of it but the watch for its caller's close is touched here after.
    if (front.turns.Admit(shared_from_this(), replyMade, head))
        return Work();
    WatchClose();
}

void Connection::WatchClose()
{
    socket.async_wait(tcp::socket::wait_read,
                      [self = shared_from_this(), watched = watch](boost::system::error_code error) {
                          // A watch of an earlier wait, left when a worker took the request over, is not this
                          // one's.
                          if (error == asio::error::operation_aborted || self->phase != Phase::Turn ||
                              self->watch != watched)
                              return;
                          char byte = 0;
                          ssize_t const n =
                              ::recv(self->socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                          if (n < 0 && !error && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                              return self->WatchClose();
                          // Its next request, read once this one is served.
                          if (n > 0 && !error)
                              return;
                          if (self->Claimed())
                              self->Close();
                      });
}

void Connection::Serve()
{
    std::shared_ptr<Connection> serving = shared_from_this();
    while (serving) {
        std::shared_ptr<RequestTurns::Request> freed;
        // Its connection's next requests too, while they come at once and may go at once.
        while (serving->ServeOne(freed) && serving->ServeNext()) {
            if (freed) {
                // Behind another connection's, taken over here: it takes its turn among the tasks.
                front.workers->Add([next = serving] { next->Serve(); }, serving->caller);
                break;
            }
        }
        serving = TakeOver(std::move(freed));
    }
}

std::shared_ptr<Connection> Connection::TakeOver(std::shared_ptr<RequestTurns::Request> freed)
{
    while (freed) {
        auto next = std::static_pointer_cast<Connection>(freed);
        freed.reset();
        Phase turn = Phase::Turn;
        if (next->phase.compare_exchange_strong(turn, Phase::Busy)) {
            next->until = Clock::time_point::max();
            // Other callers' tasks wait for a worker: it takes its turn among them.
            if (!next->front.workers->Wanted())
                return next;
            next->front.workers->Add([next] { next->Serve(); }, next->caller);
            return nullptr;
        }
        // Closed by its loop meanwhile: its turn is given back, which may free another's.
        next->front.turns.Served(next->caller, std::exchange(next->replyMade, 0), 0, &freed);
    }
    return nullptr;
}

bool Connection::Claimed()
{
    if (front.turns.Withdraw(this))
        return true;
    Phase turn = Phase::Turn;
    return phase.compare_exchange_strong(turn, Phase::Closing);
}

bool Connection::ServeOne(std::shared_ptr<RequestTurns::Request>& freed)
{
    Answer answer;
    try {
        answer =
            front.router.Route(reader->Header(), std::move(body), caller, IsLoopbackAddress(remoteAddress));
    } catch (std::exception const& error) {
        std::cerr << "quillora-service: " << error.what() << "\n";
        answer = Refusal(500, "The service could not answer this request\n");
    }
    body = std::string();
    front.shares.Give(caller, share);
    share = 0;
    // Held against the caller's bound in place of what it might make, before its next request goes.
    if (!answer.headOnly && answer.body.size() > kGathered && reader->Header().method() != http::verb::head)
        replyShare = answer.body.size();
    // The request whose turn this one frees is served next by this worker, which does not linger.
    callerWaits = front.turns.Served(caller, std::exchange(replyMade, 0), replyShare, &freed) || freed;
    // A 100 Continue may still be on its way, and the loop closes the connection when it
    // fails: the reply is then made and written by the loop alone.
    if (continueSent) {
        asio::post(socket.get_executor(), [self = shared_from_this(), answer = std::move(answer)]() mutable {
            self->Compose(std::move(answer));
            self->Write();
        });
        return false;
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
    if (written == total && !closeAfter && replyShare == 0)
        return true;
    asio::post(socket.get_executor(), [self = shared_from_this()] { self->Write(); });
    return false;
}

void Connection::Compose(Answer answer)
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

void Connection::Write()
{
    if (written >= reply.size() + replyBody.size())
        return WriteMore();
    Enter(Phase::Writing, Clock::now() + std::chrono::hours(1));
    StartWindow();
    WriteMore();
}

void Connection::WriteMore()
{
    size_t const total = reply.size() + replyBody.size();
    if (written >= total) {
        StopWindow();
        front.turns.GiveReply(caller, replyShare);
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
    socket.async_write_some(slice, [self = shared_from_this()](boost::system::error_code error, size_t n) {
        if (self->phase != Phase::Writing)
            return;
        if (error)
            return self->Close();
        self->written += n;
        self->windowBytes += n;
        self->WriteMore();
    });
}

void Connection::GiveBack()
{
    front.heads.Give(caller, headShare);
    headShare = 0;
    front.shares.Give(caller, share);
    share = 0;
    front.turns.GiveReply(caller, replyShare, false);
    replyShare = 0;
}

void Connection::Refuse(Answer answer)
{
    GiveBack();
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

void Connection::Linger()
{
    boost::system::error_code error;
    socket.shutdown(tcp::socket::shutdown_send, error);
    Enter(Phase::Closing, Clock::now() + kLingerTime);
    LingerRead();
}

void Connection::LingerRead()
{
    socket.async_read_some(asio::buffer(scratch),
                           [self = shared_from_this()](boost::system::error_code error, size_t n) {
                               if (self->phase != Phase::Closing)
                                   return;
                               if (error || n == 0)
                                   return self->Close();
                               self->LingerRead();
                           });
}

void Connection::Close(bool abort)
{
    // Taken over by a worker, which serves it and hands it back.
    if (phase == Phase::Turn && !Claimed())
        return;
    if (phase == Phase::Share)
        front.shares.Withdraw(this);
    GiveBack();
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

} // namespace service
