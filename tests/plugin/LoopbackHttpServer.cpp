/*
 * Serves HTTP on the loopback interface from a thread of its own: each connection is accepted,
 * read until one request is complete, recorded, answered and closed. The constructor has the port
 * ready before the thread starts, so a client can connect as soon as the object exists. The list
 * of requests is shared with the test's threads under a mutex, and a condition variable wakes
 * those that wait for it. Waits in the accepting loop are short, so that the stop flag is soon
 * noticed.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace
{
    bool waitReadable (int fd, int timeoutMs)
    {
        pollfd p { fd, POLLIN, 0 };
        // A hang-up or error also counts as an event, which the following recv() then reports with
        // 0 or less; a timeout or a failed poll gives false.
        return ::poll (&p, 1, timeoutMs) > 0;
    }

    void sendAll (int fd, const std::string& text)
    {
        size_t sent = 0;

        while (sent < text.size())
        {
            // send() may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error instead of a SIGPIPE that would end the test
            // program.
            const auto n = ::send (fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return;

            sent += (size_t) n;
        }
    }

    // The name must be given in lower case, and the value comes back in lower case too. A missing
    // header gives an empty string.
    std::string headerValue (const std::string& head, const std::string& name)
    {
        auto lower = head;

        for (auto& c : lower)
            c = (char) std::tolower ((unsigned char) c);

        const auto at = lower.find ("\r\n" + name + ":");

        if (at == std::string::npos)
            return {};

        // The 3 covers the line break before the name and the colon after it: for "expect" the
        // value starts 6 + 3 = 9 characters after the match.
        const auto start = at + name.size() + 3;
        const auto end = lower.find ("\r\n", start);
        auto value = lower.substr (start, end - start);
        value.erase (0, value.find_first_not_of (' '));
        return value;
    }
}

LoopbackHttpServer::LoopbackHttpServer (Responder r, int maxRequestsToServe, int lifetime)
    : responder (std::move (r)), maxRequests (maxRequestsToServe), lifetimeMs (lifetime)
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname() reads back below.
    address.sin_port = 0;

    socklen_t length = sizeof (address);

    if (listener < 0
        || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 8) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        throw std::runtime_error ("cannot listen on 127.0.0.1");

    port = ntohs (address.sin_port);
    thread = std::thread ([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

void LoopbackHttpServer::stop()
{
    stopping = true;

    if (thread.joinable())
        thread.join();

    // Closed only after the join, since the thread polls this descriptor until it ends. Resetting
    // it to -1 lets the destructor call stop() again after a test has done so.
    if (listener >= 0)
    {
        ::close (listener);
        listener = -1;
    }
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

bool LoopbackHttpServer::waitForRequests (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // The condition is checked before waiting, so requests that came earlier count; after a
    // timeout the result says whether there are enough by then.
    return arrived.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return requests.size() >= count; });
}

void LoopbackHttpServer::run()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (lifetimeMs);
    int served = 0;

    while (! stopping && served < maxRequests && std::chrono::steady_clock::now() < deadline)
    {
        if (! waitReadable (listener, 50))
            continue;

        const auto client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (client < 0)
            continue;

        serve (client);
        ::close (client);
        // Counts connections, including one that closed before its request was complete.
        ++served;
    }
}

void LoopbackHttpServer::serve (int client)
{
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    bool continued = false;
    size_t contentLength = 0;

    for (;;)
    {
        if (headEnd == std::string::npos)
        {
            headEnd = data.find ("\r\n\r\n");

            if (headEnd != std::string::npos)
            {
                // Two characters more keep the line break of the last header, by which
                // headerValue() finds the end of its value.
                const auto head = data.substr (0, headEnd + 2);
                contentLength = (size_t) std::strtoul (headerValue (head, "content-length").c_str(), nullptr, 10);

                // A redirected POST comes back as a GET that keeps the length header but has no body.
                if (head.compare (0, 4, "GET ") == 0)
                    contentLength = 0;

                // A client that sends this header may hold its body back until it is told to
                // continue.
                if (! continued && headerValue (head, "expect") == "100-continue")
                {
                    sendAll (client, "HTTP/1.1 100 Continue\r\n\r\n");
                    continued = true;
                }
            }
        }

        // The 4 is the blank line's "\r\n\r\n": with the head ending at 120 and a body of 10, the
        // request is complete at 134 bytes.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + contentLength)
            break;

        if (stopping || ! waitReadable (client, 5000))
            return;

        const auto n = ::recv (client, buffer, sizeof (buffer), 0);

        if (n <= 0)
            return;

        data.append (buffer, (size_t) n);
    }

    Request request;
    const auto firstLine = data.substr (0, data.find ("\r\n"));
    request.method = firstLine.substr (0, firstLine.find (' '));
    // In "POST /a HTTP/1.1" the path starts at 5 and the next space is at 7, which gives "/a".
    const auto pathStart = firstLine.find (' ') + 1;
    request.path = firstLine.substr (pathStart, firstLine.find (' ', pathStart) - pathStart);
    request.body = data.substr (headEnd + 4, contentLength);

    int index = 0;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Only this thread adds requests, so the index still holds when the request is stored
        // below. The lock is released in between, so a responder may call getRequests() without a
        // deadlock.
        index = (int) requests.size();
    }

    const auto reply = responder ? responder (request, index) : Reply {};

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Stored before the answer is sent, so a client that has its reply can count on finding
        // its request in the list.
        requests.push_back (request);
    }

    arrived.notify_all();

    if (reply.stall)
    {
        // Hold the connection until the client gives up or the server stops.
        while (! stopping)
            if (waitReadable (client, 50) && ::recv (client, buffer, sizeof (buffer), 0) <= 0)
                return;

        return;
    }

    sendAll (client, "HTTP/1.1 " + std::to_string (reply.status) + " Status\r\n"
                     + (reply.location.empty() ? std::string() : "Location: " + reply.location + "\r\n")
                     + "Content-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
}
