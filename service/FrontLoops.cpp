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

FrontLoops::FrontLoops(FrontParts& front)
    : front(front)
    , contexts(MakeContexts(LoopCount(front.settings.loopThreads)))
    , io(*contexts.front())
    , acceptor(io)
    , pause(io)
{
    for (auto& context : contexts)
        sweeps.push_back(std::make_unique<DeadlineSweep>(*context, front.settings));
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
        if (!error && socket.native_handle() >= firstKept) {
            // A descriptor is the lowest free one: all below it are open.
            socket.close(error);
            return Pause("the service keeps its last descriptors for its database, pieces and outbox");
        }
        // Who calls and the room for it are found on the connection's own loop, so that accepting
        // goes on meanwhile.
        if (!error)
            asio::post(*contexts[at],
                       [connection = std::make_shared<Connection>(
                            front, *sweeps[at], scratch[at], std::move(socket))] { connection->Start(); });
        else if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                 error == asio::error::no_memory || error.value() == ENFILE)
            return Pause(error.message().c_str());
        else if (error != asio::error::connection_aborted)
            std::cerr << "quillora-service: a connection was not accepted: " << error.message() << "\n";
        Accept();
    });
}

void FrontLoops::Pause(char const* cause)
{
    auto const now = std::chrono::steady_clock::now();
    if (now - toldAt >= std::chrono::seconds(1)) {
        std::cerr << "quillora-service: a connection was refused (" << cause << ")";
        if (untold > 0)
            std::cerr << ", and " << untold << " more since the last told";
        std::cerr << "; room is made and connections are taken again shortly\n";
        toldAt = now;
        untold = 0;
    } else {
        ++untold;
    }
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
    firstKept = most - std::min(most / 4, 64 + front.settings.threads);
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
