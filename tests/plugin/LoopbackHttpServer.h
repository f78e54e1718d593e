#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 at an ephemeral port, one connection at a
// time, for tests that post to it. Bounded: it answers at most maxRequests and
// stops by itself after lifetimeMs.
class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method, path, body;
    };

    struct Reply
    {
        Reply (int statusToSend = 200, bool stallInstead = false, std::string locationToSend = {})
            : status (statusToSend), stall (stallInstead), location (std::move (locationToSend))
        {
        }

        int status;
        bool stall;             // read the request, then never answer
        std::string location;   // sent as a Location header when not empty
    };

    using Responder = std::function<Reply (const Request&, int index)>;

    explicit LoopbackHttpServer (Responder responder = {}, int maxRequests = 200, int lifetimeMs = 60000);
    ~LoopbackHttpServer();

    int getPort() const noexcept { return port; }
    std::string getEndpoint() const { return "http://127.0.0.1:" + std::to_string (port); }

    std::vector<Request> getRequests() const;

    // Waits until `count` requests have arrived, at most timeoutMs.
    bool waitForRequests (size_t count, int timeoutMs) const;

    // Closes the listening socket: later connections are refused.
    void stop();

private:
    void run();
    void serve (int client);

    Responder responder;
    const int maxRequests;
    const int lifetimeMs;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Request> requests;

    std::thread thread;
};
