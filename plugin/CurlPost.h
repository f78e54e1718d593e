#pragma once

#include <juce_core/juce_core.h>

#include <curl/curl.h>

#include <atomic>

/** One HTTP POST of a body to a URL through libcurl, bounded as a whole (name lookup,
    connection, sending and the answer) by a time-out, and cancellable from another thread.

    Neither the time-out, the cancellation nor the clean-up waits for a name lookup under
    way: libcurl looks names up on a thread of its own, which is left to end by itself. So
    that it can, libcurl stays loaded for the rest of the process once a post was made. No
    redirect is followed.
*/
class CurlPost
{
public:
    CurlPost (const juce::String& url, const juce::String& body, int timeoutMs);
    ~CurlPost();

    /** Runs the post until it is answered, fails, times out or is cancelled; the answer's
        HTTP status, 0 when none came. Called once, on one thread. */
    int perform();

    /** Makes a perform() under way return at once and a later one return 0; from any thread,
        while the object lives. */
    void cancel() noexcept;

private:
    const juce::MemoryBlock body;
    const int timeoutMs;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (CurlPost)
};
