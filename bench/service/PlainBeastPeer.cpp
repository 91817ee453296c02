#include "PlainBeastPeer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <limits>
#include <map>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct PlainBeastPeer::Sockets {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::mutex lock;
    std::map<int, std::shared_ptr<tcp::socket>> open;
    int next = 0;
};

PlainBeastPeer::PlainBeastPeer(Answer answerFunction, int requests)
    : answer(std::move(answerFunction))
    , requestsPerConnection(requests)
    , sockets(std::make_unique<Sockets>())
{
    tcp::endpoint const endpoint(asio::ip::make_address("127.0.0.1"), 0);
    sockets->acceptor.open(endpoint.protocol());
    sockets->acceptor.set_option(tcp::acceptor::reuse_address(true));
    sockets->acceptor.bind(endpoint);
    sockets->acceptor.listen(asio::socket_base::max_listen_connections);
    port = sockets->acceptor.local_endpoint().port();
    acceptor = std::thread([this] { Accept(); });
}

PlainBeastPeer::~PlainBeastPeer()
{
    stopping = true;
    boost::system::error_code error;
    // Cancelling and shutting down the listening descriptor make the blocking accept return with
    // an error, so the Accept thread can end.
    sockets->acceptor.cancel(error);
    ::shutdown(sockets->acceptor.native_handle(), SHUT_RDWR);
    {
        // Shutting down each open socket makes a read blocked in Serve fail, so its thread leaves
        // the loop.
        std::lock_guard<std::mutex> hold(sockets->lock);
        for (auto& entry : sockets->open)
            entry.second->shutdown(tcp::socket::shutdown_both, error);
    }
    // The acceptor is joined first, so no thread is added to connections while they are joined.
    acceptor.join();
    std::lock_guard<std::mutex> hold(lock);
    for (auto& thread : connections)
        thread.join();
}

void PlainBeastPeer::Accept()
{
    while (!stopping) {
        auto socket = std::make_shared<tcp::socket>(sockets->io);
        boost::system::error_code error;
        sockets->acceptor.accept(*socket, error);
        if (error || stopping)
            return;
        socket->set_option(tcp::no_delay(true), error);
        int id = 0;
        {
            std::lock_guard<std::mutex> hold(sockets->lock);
            id = sockets->next++;
            // The socket is stored before its thread starts, so Serve's lookup by id always finds
            // it.
            sockets->open[id] = socket;
        }
        std::lock_guard<std::mutex> hold(lock);
        connections.emplace_back([this, id] { Serve(id); });
    }
}

void PlainBeastPeer::Serve(int id)
{
    std::shared_ptr<tcp::socket> socket;
    {
        std::lock_guard<std::mutex> hold(sockets->lock);
        socket = sockets->open[id];
    }
    beast::flat_buffer buffer;
    for (int served = 0; served < requestsPerConnection && !stopping; ++served) {
        http::request_parser<http::string_body> parser;
        // Both limits are set to their type's maximum, so a head or body of any size is read
        // whole.
        parser.header_limit(std::numeric_limits<std::uint32_t>::max());
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::system::error_code error;
        http::read(*socket, buffer, parser, error);
        if (error)
            break;
        auto request = parser.release();
        std::string const path(request.target().data(), request.target().size());
        std::string const type(request[http::field::content_type].data(),
                               request[http::field::content_type].size());
        http::response<http::string_body> reply{http::status::ok, request.version()};
        reply.set(http::field::content_type, "text/xml; charset=utf-8");
        reply.body() = answer(path, type, std::move(request.body()));
        // With 1000 requests per connection, the thousandth reply has served + 1 = 1000, so
        // keep-alive is off and the client sees the close.
        reply.keep_alive(request.keep_alive() && served + 1 < requestsPerConnection);
        reply.prepare_payload();
        http::write(*socket, reply, error);
        if (error || !reply.keep_alive())
            break;
    }
    boost::system::error_code error;
    // The close and erase happen under the lock, so the destructor never shuts down a socket that
    // is already closed.
    socket->shutdown(tcp::socket::shutdown_send, error);
    std::lock_guard<std::mutex> hold(sockets->lock);
    socket->close(error);
    sockets->open.erase(id);
}
