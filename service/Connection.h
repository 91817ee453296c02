// One connection on its loop, from its first head to its close: its head read and checked, its
// body's share taken and the body read, the whole request handed to a worker, and the reply
// written, what the socket takes at once by the worker and the rest by the loop, bounded in time
// and rate at each step. The worker that answered reads the next request itself when it comes at
// once, and serves it when it is whole and may go at once, within the same bounds; and it takes
// over from its loop the waiting request whose turn its own freed.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Answer.h"
#include "BodyShares.h"
#include "ConnectionRoom.h"
#include "DeadlineSweep.h"
#include "RequestTurns.h"
#include "service/HeadReader.h"
#include "service/HttpFront.h"

namespace service {

struct FrontParts;

class Connection : public std::enable_shared_from_this<Connection>,
                   public RequestTurns::Request,
                   public BodyShares::Body,
                   public ConnectionRoom::Member,
                   public DeadlineSweep::Member {
public:
    using Clock = std::chrono::steady_clock;
    // How long a closing connection is still read, so that its caller gets the reply before the
    // close.
    static constexpr std::chrono::milliseconds kLingerTime{1000};

    // `scratch`: where its loop reads what is thrown away (a refused body, the bytes after a last
    // reply), one read at a time on the loop's thread.
    Connection(FrontParts& front, DeadlineSweep& sweep, std::vector<char>& scratch,
               boost::asio::ip::tcp::socket socket);
    ~Connection();

    // On its loop. `from`: its caller, found when it was accepted. `outOfDescriptors`: taken among
    // the descriptors kept for the service's files; a connection of the caller holding the most is
    // closed for it.
    void Start(std::string const& from, bool outOfDescriptors);

    bool Droppable() const override;
    std::shared_ptr<ConnectionRoom::Member> Held() override { return weak_from_this().lock(); }
    std::string const& Caller() const override { return caller; }

    // On its loop.
    bool Due(Clock::time_point now) const override { return until.load() <= now || windowUntil <= now; }
    void Tick(Clock::time_point now) override;
    std::shared_ptr<DeadlineSweep::Member> Alive() override { return weak_from_this().lock(); }

    // From another thread.
    void Drop() override;
    void Granted() override;
    void Turn(bool go) override;

private:
    // What a connection waits for.
    enum class Phase {
        Idle, // the first byte of a head
        Head, // the rest of the head
        Share, // its body's share of the budget
        Body, // the rest of the body
        Drain, // the rest of an oversized body, which is not kept
        Turn, // its caller's turn, its whole request read
        Busy, // a worker serves its request
        Writing, // its reply is taken by the caller
        Closing, // its last reply sent, the caller's close (or the time)
    };

    void Enter(Phase next, Clock::time_point until);

    // In the phase given, as the loop saw it.
    bool Droppable(Phase now) const;

    void Expired();

    // On the worker, once its whole reply was taken at once: the next request, when it is there
    // or comes while the worker lingers, is read here; served by this worker (true) when it is
    // whole, its body's share and its caller's turn are there at once and no other task waits
    // for a worker; else it goes on on the loop (or in the workers' queue) from where it is.
    bool ServeNext();

    // From the worker, what goes on on the loop, unless the connection was closed meanwhile.
    void ToLoop(void (*then)(Connection&));

    // On the worker, when no byte of the next head came while it lingered: the next head's first
    // bytes are read by the loop once they come, with no turn of the loop asked for the end of the
    // reply. The worker only registers the read, and touches nothing after it. `since`: when the
    // connection became idle.
    void HandBack(Clock::time_point since);

    // On the loop: the first bytes of the next head, read after a hand-back.
    void FirstHeadBytes(boost::system::error_code error, size_t n);

    // A new rate window for a body or a reply.
    void StartWindow();

    void StopWindow() { windowUntil = Clock::time_point::max(); }

    // The bytes still to come or to go.
    uint64_t Left() const;

    uint64_t WindowLeast() const;

    void WindowEnded();

    // The next request's head: what is buffered first, then what comes.
    void NextHead();

    void ReadHead();

    void HeadBytes(boost::system::error_code error, size_t n);

    void ParseHead();

    // Once the head is whole: its body's share and body, or its turn.
    void HeadWhole();

    void StartBody(Phase next);

    void BodyProgress();
    // Of the body, what the socket holds now; false once the caller closed or the socket failed.
    bool BodyAtOnce();

    // Bytes of a refused body read and thrown away.
    void BodyBytes(boost::system::error_code error, size_t n);

    void Dispatch();

    // Its caller's turn, asked for a whole request.
    void Admission();

    // While it waits for its turn: the caller's close, which withdraws it.
    void WatchClose();

    // To a worker.
    void Work();

    // On a worker, once the front lets the caller's request go; then, on the same worker, the
    // requests of other connections whose turns it frees.
    void Serve();

    // On the worker whose request freed the turn of `freed`: the connection to serve next, once
    // taken from its loop; none when its loop closed it first (its turn is then given back) or
    // other tasks wait for a worker (it is then given to the workers).
    static std::shared_ptr<Connection> TakeOver(std::shared_ptr<RequestTurns::Request> freed);

    // On the loop, of a connection it saw waiting for its turn, before it ends or drops it: false
    // when its turn came meanwhile and a worker took it over, which then owns it. One of the two
    // wins, by its phase.
    bool Claimed();

    // One request; true when its reply was taken at once and the connection stays open. `freed`:
    // the request of its caller whose turn this one frees, to be served next by this worker.
    bool ServeOne(std::shared_ptr<RequestTurns::Request>& freed);

    // The reply's head and body, on the worker (or the loop, after a 100 Continue).
    void Compose(Answer answer);

    // The rest of the reply, on the loop.
    void Write();

    void WriteMore();

    // What it holds of the bounds of its caller and of all, given back.
    void GiveBack();
    // A reply of the front's own, and then the connection's close.
    void Refuse(Answer answer);

    // The caller's close is awaited a little, reading what it still sends, so that it gets the
    // reply before the close.
    void Linger();

    void LingerRead();

    // Closes the connection; an abort drops what the system still holds to send.
    void Close(bool abort = false);

    FrontParts& front;
    DeadlineSweep& sweep;
    std::vector<char>& scratch;
    FrontSettings const& settings;
    boost::asio::ip::tcp::socket socket;
    // The phase's deadline, and the end of the rate window; on the loop.
    // Atomic, as a worker that hands the connection back sets it.
    std::atomic<Clock::time_point> until{Clock::time_point::max()};
    // A worker's hand-back: kAwaited once the worker is through and the loop awaits the next head
    // (the loop may then close the connection); kEarly when the wait ended before that.
    static constexpr int kRegistering = 0;
    static constexpr int kAwaited = 1;
    static constexpr int kEarly = 2;
    std::atomic<int> handBack{kRegistering};
    // The hand-back's read, when it ended before the worker was through; on the loop.
    boost::system::error_code earlyError;
    size_t earlyBytes = 0;
    Clock::time_point windowUntil = Clock::time_point::max();
    std::atomic<Phase> phase{Phase::Idle};
    boost::beast::flat_buffer buffer;
    std::optional<HeadReader> reader;
    uint64_t length = 0; // of the body
    uint64_t received = 0;
    uint64_t windowBytes = 0;
    uint64_t windowLeast = 0;
    size_t share = 0; // the bytes of the budget held
    Clock::time_point shareSince; // when it began to wait for its share
    std::shared_ptr<std::atomic<int64_t>> progress; // its caller's, while it holds a share
    size_t replyShare = 0; // the bytes of a large reply held
    size_t replyMade = 0; // what its reply may hold while it is made
    size_t headShare = 0; // the bytes of the head past its first
    bool sendContinue = false;
    bool continueSent = false; // for the request being read or served
    std::string body;
    std::string reply; // the head, and a small body
    std::string replyBody; // a large body, sent after the head without a copy
    size_t written = 0;
    bool closeAfter = false;
    int served = 0;
    bool callerWaits = false; // when its last request was served; on the worker
    unsigned watch = 0; // the wait for its turn whose watch for the caller's close is current; on the loop
    std::string caller;
    std::string remoteAddress;
    std::string localAddress;
    unsigned short remotePort = 0;
    unsigned short localPort = 0;
};

} // namespace service
