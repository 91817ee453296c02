// quillora-service: the local web service of the program.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

#include <curl/curl.h>

#include "service/HttpFront.h"
#include "service/Service.h"
#include "service/ServiceHeap.h"
#include "service/ServiceOptions.h"

int main(int argc, char** argv)
{
    service::ServiceOptions options;
    std::string message;
    if (!service::ReadOptions(std::vector<std::string>(argv + 1, argv + argc), options, message)) {
        std::cerr << "quillora-service: " << message << "\n" << service::UsageText();
        return 2;
    }
    if (options.help) {
        std::cout << service::UsageText();
        return 0;
    }

    // What the service writes (device codes, invitations) is its user's alone.
    ::umask(077);
    service::SetServiceHeap();

    // SIGINT and SIGTERM end the service through one waiting thread; no other thread sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    int result = 0;
    try {
        service::Service service(options.service);
        service::HttpFront front(service, options.front);
        int const port = front.Bind();
        if (port < 0) {
            std::cerr << "quillora-service: cannot listen on " << options.front.address << ":"
                      << options.front.port << "\n";
            return 1;
        }
        std::printf("%d\n", port);
        std::fflush(stdout);
        std::thread stopper([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            service.Stop();
            front.Stop();
        });
        front.Serve();
        // A stop that came before serving began ends Serve at once. Serve also ends when the
        // server fails; wake the stopper in that case.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    } catch (std::exception const& error) {
        std::cerr << "quillora-service: " << error.what() << "\n";
        result = 1;
    }
    curl_global_cleanup();
    return result;
}
