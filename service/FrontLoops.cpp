#include "FrontLoops.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "Connection.h"
#include "FrontParts.h"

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
    , acceptor(io)
    , pause(io)
{
    for (auto& context : contexts)
        sweeps.push_back(std::make_unique<DeadlineSweep>(*context, ShortestWait(front.settings)));
    scratch.assign(contexts.size(), std::vector<char>(64 * 1024));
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

void FrontLoops::Accept()
{
    size_t const at = nextContext++ % contexts.size();
    acceptor.async_accept(*contexts[at], [this, at](boost::system::error_code error, tcp::socket socket) {
        if (!acceptor.is_open() || stopped)
            return;
        // A descriptor is the lowest free one: all below it are open. In the first half of those
        // kept for the service's files, a connection of the caller holding the most is closed for
        // the new one, so that a caller holding few is not refused; past it, the new one is.
        bool const outOfDescriptors = !error && socket.native_handle() >= firstKept;
        if (outOfDescriptors && socket.native_handle() >= lastTaken) {
            // Told before the caller sees it closed.
            Pause("the service keeps its last descriptors for its database, pieces and outbox");
            socket.close(error);
            return;
        }
        if (outOfDescriptors)
            Tell(taken,
                 "a connection of the caller holding the most was closed for a new one (the service keeps "
                 "its last descriptors for its database, pieces and outbox)");
        // Who calls and the room for it are found on the connection's own loop, so that accepting
        // goes on meanwhile.
        if (!error)
            asio::post(*contexts[at],
                       [connection =
                            std::make_shared<Connection>(front, *sweeps[at], scratch[at], std::move(socket)),
                        outOfDescriptors] { connection->Start(outOfDescriptors); });
        else if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                 error == asio::error::no_memory || error.value() == ENFILE)
            return Pause(error.message().c_str());
        else if (error != asio::error::connection_aborted)
            std::cerr << "quillora-service: a connection was not accepted: " << error.message() << "\n";
        Accept();
    });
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

void FrontLoops::Pause(char const* cause)
{
    Tell(refused,
         std::string("a connection was refused (") + cause +
             "); room is made and connections are taken again shortly");
    front.room.MakeRoom({}, true);
    pause.expires_after(std::chrono::milliseconds(20));
    pause.async_wait([this](boost::system::error_code error) {
        if (!error && !stopped && acceptor.is_open())
            Accept();
    });
}

void FrontLoops::Serve()
{
    if (stopped || !acceptor.is_open())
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

void FrontLoops::Stop()
{
    stopped = true;
    asio::post(io, [this] {
        boost::system::error_code error;
        acceptor.close(error);
        pause.cancel();
        io.stop();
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
    boost::system::error_code error;
    acceptor.close(error);
}

} // namespace service
