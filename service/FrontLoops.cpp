#include "FrontLoops.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "Connection.h"
#include "FrontParts.h"
#include "service/CallerIdentity.h"

namespace service {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The shortest time a connection waits, which its loop's sweep looks at about ten times.
std::chrono::steady_clock::duration ShortestWait(FrontSettings const& settings)
{
    using Duration = std::chrono::steady_clock::duration;
    return std::min({Duration(settings.idleTime), Duration(settings.headTime), Duration(settings.requestTime),
                     Duration(settings.bodyWait), Duration(settings.rateWindow), Duration(settings.turnWait),
                     Duration(Connection::kLingerTime)});
}

} // namespace

FrontLoops::FrontLoops(FrontParts& front)
    : front(front)
    , contexts(MakeContexts(LoopCount(front.settings.loopThreads)))
    , io(*contexts.front())
    , arrivals(front.settings.callerConnections, front.settings.connections / 2)
{
    for (auto& context : contexts)
        sweeps.push_back(std::make_unique<DeadlineSweep>(*context, ShortestWait(front.settings)));
    scratch.assign(contexts.size(), std::vector<char>(64 * 1024));
    for (auto& context : contexts)
        listeners.push_back(std::make_unique<Listener>(*context));
}

FrontLoops::~FrontLoops() { Finish(); }

std::vector<std::unique_ptr<asio::io_context>> FrontLoops::MakeContexts(int count)
{
    std::vector<std::unique_ptr<asio::io_context>> made;
    for (int i = 0; i < count; ++i)
        made.push_back(std::make_unique<asio::io_context>(1));
    return made;
}

int FrontLoops::LoopCount(int asked)
{
    if (asked > 0)
        return asked;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
}

int FrontLoops::Bind()
{
    boost::system::error_code error;
    auto address = asio::ip::make_address(front.settings.address, error);
    if (error) {
        tcp::resolver resolver(io);
        auto const found = resolver.resolve(front.settings.address, "", error);
        if (error || found.empty())
            return -1;
        address = found.begin()->endpoint().address();
    }
    tcp::endpoint const endpoint(address, static_cast<unsigned short>(front.settings.port));
    listeners.front()->acceptor.open(endpoint.protocol(), error);
    // Two services on one port are refused: no SO_REUSEPORT.
    if (!error)
        listeners.front()->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        listeners.front()->acceptor.bind(endpoint, error);
    if (!error)
        listeners.front()->acceptor.listen(asio::socket_base::max_listen_connections, error);
    // Connections are taken until none waits.
    if (!error)
        listeners.front()->acceptor.native_non_blocking(true, error);
    if (error) {
        listeners.front()->acceptor.close(error);
        return -1;
    }
    protocol = endpoint.protocol();
    return listeners.front()->acceptor.local_endpoint().port();
}

void FrontLoops::Accept(size_t loop)
{
    tcp::acceptor& acceptor = listeners[loop]->acceptor;
    acceptor.async_wait(tcp::acceptor::wait_read, [this, loop, &acceptor](boost::system::error_code error) {
        if (error == asio::error::operation_aborted || !acceptor.is_open() || stopped)
            return;
        // All that wait in the listening queue, up to a batch a turn of the loop: a caller's
        // connection waits behind others' in that queue for one turn at most, then in turn by
        // caller.
        for (size_t taken = 0; taken < kAcceptBatch; ++taken) {
            int const descriptor =
                ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor >= 0) {
                if (!Arrive(loop, descriptor))
                    return HandOut();
                continue;
            }
            int const failure = errno;
            if (failure == EAGAIN || failure == EWOULDBLOCK)
                break;
            if (failure == EMFILE || failure == ENFILE || failure == ENOBUFS || failure == ENOMEM) {
                HandOut();
                return Pause(loop, std::strerror(failure));
            }
            if (failure != ECONNABORTED && failure != EINTR && failure != EPROTO)
                std::cerr << "quillora-service: a connection was not accepted: " << std::strerror(failure)
                          << "\n";
        }
        HandOut();
        Accept(loop);
    });
}

bool FrontLoops::Arrive(size_t loop, int descriptor)
{
    // A descriptor is the lowest free one: all below it are open. In the first half of those
    // kept for the service's files, a connection of the caller holding the most is closed for the
    // new one, so that a caller holding few is not refused; past it, the new one is, unless one
    // still waits to be handed out.
    int dropped = -1;
    if (descriptor >= firstKept) {
        ZEP::MutexLock hold(arriving);
        Tell(taken,
             "a connection of the caller holding the most was closed for a new one (the service keeps "
             "its last descriptors for its database, pieces and outbox)");
        if (descriptor >= lastTaken)
            dropped = arrivals.DropOne();
    }
    if (descriptor >= lastTaken && dropped < 0) {
        // Told before the caller sees it closed.
        Pause(loop, "the service keeps its last descriptors for its database, pieces and outbox");
        ::close(descriptor);
        return false;
    }
    if (dropped >= 0)
        ::close(dropped);
    std::string const caller = CallerOf(descriptor);
    {
        ZEP::MutexLock hold(arriving);
        dropped = arrivals.Add(descriptor, caller);
    }
    if (dropped >= 0)
        ::close(dropped);
    return true;
}

std::string FrontLoops::CallerOf(int descriptor)
{
    // Who calls, asked of the kernel once a connection, as the owner of its socket stays the
    // same for its life; the limits of each caller need it before the first byte is read.
    tcp::endpoint remote, local;
    socklen_t remoteSize = static_cast<socklen_t>(remote.capacity());
    socklen_t localSize = static_cast<socklen_t>(local.capacity());
    if (::getpeername(descriptor, remote.data(), &remoteSize) != 0 ||
        ::getsockname(descriptor, local.data(), &localSize) != 0)
        return {};
    remote.resize(remoteSize);
    local.resize(localSize);
    return CallerIdentity(remote.address().to_string(), remote.port(), local.address().to_string(),
                          local.port());
}

void FrontLoops::HandOut()
{
    std::vector<std::pair<size_t, Arrivals::Arrival>> next;
    {
        ZEP::MutexLock hold(arriving);
        while (handedOut < kHandedOutALoop * contexts.size()) {
            auto arrival = arrivals.Next();
            if (!arrival)
                break;
            ++handedOut;
            next.emplace_back(nextContext++ % contexts.size(), std::move(*arrival));
        }
    }
    for (auto& [at, arrival] : next) {
        tcp::socket socket(*contexts[at]);
        boost::system::error_code error;
        socket.assign(protocol, arrival.descriptor, error);
        if (error)
            ::close(arrival.descriptor);
        bool const outOfDescriptors = arrival.descriptor >= firstKept;
        // The room for it is made on its own loop; once it is started, the next waiting is
        // handed out.
        asio::post(*contexts[at],
                   [this,
                    connection = error
                        ? nullptr
                        : std::make_shared<Connection>(front, *sweeps[at], scratch[at], std::move(socket)),
                    caller = std::move(arrival.caller), outOfDescriptors] {
                       if (connection)
                           connection->Start(caller, outOfDescriptors);
                       {
                           ZEP::MutexLock hold(arriving);
                           --handedOut;
                       }
                       HandOut();
                   });
    }
}

void FrontLoops::Tell(Telling& telling, std::string const& what)
{
    auto const now = std::chrono::steady_clock::now();
    if (now - telling.at >= std::chrono::seconds(1)) {
        std::string line = "quillora-service: " + what;
        if (telling.untold > 0)
            line += ", and " + std::to_string(telling.untold) + " more since the last told";
        std::cerr << line + "\n";
        telling.at = now;
        telling.untold = 0;
    } else {
        ++telling.untold;
    }
}

void FrontLoops::Pause(size_t loop, char const* cause)
{
    {
        ZEP::MutexLock hold(arriving);
        Tell(refused,
             std::string("a connection was refused (") + cause +
                 "); room is made and connections are taken again shortly");
    }
    front.room.MakeRoom({}, true);
    Listener& listener = *listeners[loop];
    listener.pause.expires_after(std::chrono::milliseconds(20));
    listener.pause.async_wait([this, loop, &listener](boost::system::error_code error) {
        if (!error && !stopped && listener.acceptor.is_open())
            Accept(loop);
    });
}

void FrontLoops::Serve()
{
    tcp::acceptor& bound = listeners.front()->acceptor;
    if (stopped || !bound.is_open())
        return;
    front.room.Open();
    front.workers =
        std::make_unique<Workers>(static_cast<size_t>(front.settings.threads), front.settings.workerIdleTime);
    rlimit files{};
    int const most = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < RLIM_INFINITY
        ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 30))
        : 1 << 30;
    int const kept = std::min(most / 4, 64 + front.settings.threads);
    firstKept = most - kept;
    lastTaken = firstKept + kept / 2;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& context : contexts)
        guards.push_back(asio::make_work_guard(*context));
    // Each loop takes connections from the listening queue, so that taking them and finding their
    // callers keeps pace with the connections the loops serve.
    for (size_t i = 1; i < listeners.size(); ++i) {
        boost::system::error_code error;
        int const copy = ::fcntl(bound.native_handle(), F_DUPFD_CLOEXEC, 0);
        if (copy >= 0)
            listeners[i]->acceptor.assign(protocol, copy, error);
        if (copy >= 0 && !error)
            listeners[i]->acceptor.native_non_blocking(true, error);
        else if (copy >= 0 && error)
            ::close(copy);
    }
    for (size_t i = 0; i < listeners.size(); ++i)
        if (listeners[i]->acceptor.is_open())
            asio::post(*contexts[i], [this, i] { Accept(i); });
    // Stop may have come while the loop was made ready.
    if (stopped)
        for (auto& context : contexts)
            context->stop();
    for (size_t i = 1; i < contexts.size(); ++i)
        threads.emplace_back([this, i] {
            OpenCallerDiagnostics();
            contexts[i]->run();
        });
    OpenCallerDiagnostics();
    io.run();
    Finish();
}

void FrontLoops::Stop()
{
    stopped = true;
    for (size_t i = 0; i < contexts.size(); ++i)
        asio::post(*contexts[i], [this, i] {
            boost::system::error_code error;
            listeners[i]->acceptor.close(error);
            listeners[i]->pause.cancel();
            contexts[i]->stop();
        });
    for (auto& context : contexts)
        context->stop();
}

void FrontLoops::Finish()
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
        sweep->Stop();
    // Requests begun are finished; their replies are not written. The requests still waiting
    // for their caller's turn, and the bodies for their shares, go before their loops.
    if (front.workers)
        front.workers->Finish();
    front.turns.Finish();
    front.shares.Finish();
    for (auto& listener : listeners) {
        boost::system::error_code error;
        listener->acceptor.close(error);
    }
    ZEP::MutexLock hold(arriving);
    while (auto const arrival = arrivals.Next())
        ::close(arrival->descriptor);
}

} // namespace service
