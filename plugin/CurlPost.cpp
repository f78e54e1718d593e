/*
 * The constructor prepares a single libcurl transfer, and perform() drives it through the multi
 * interface, whose poll another thread can interrupt. A set-up that fails at any step leaves a
 * null handle, which perform() answers with 0. While the loop runs, cancel() touches only the
 * atomic flag and the multi handle.
 */
#include "CurlPost.h"

#include <dlfcn.h>

#include <mutex>

#if LIBCURL_VERSION_NUM < 0x075700
 #error "libcurl 7.87 or later is needed: older ones wait for a hanging name lookup at clean-up"
#endif

namespace
{
    // libcurl's global set-up once, and libcurl kept loaded: a lookup thread left behind
    // must find its code still there when it ends, even after the plug-in is unloaded.
    void prepareLibcurl()
    {
        static std::once_flag once;
        std::call_once (once, [] {
            curl_global_init (CURL_GLOBAL_DEFAULT);

            Dl_info info {};
            // Finds the library that holds curl_easy_init and reopens it by name: RTLD_NOLOAD
            // loads nothing new, it only adds RTLD_NODELETE to the copy already in memory.
            if (::dladdr (reinterpret_cast<void*> (&curl_easy_init), &info) != 0 && info.dli_fname != nullptr)
                ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        });
    }
}

CurlPost::CurlPost (const juce::String& url, const juce::String& bodyText, int timeout)
    : body (bodyText.toRawUTF8(), bodyText.getNumBytesAsUTF8()),
      timeoutMs (juce::jmax (1, timeout))
{
    prepareLibcurl();
    multi = curl_multi_init();
    easy = curl_easy_init();

    if (multi == nullptr || easy == nullptr)
        return;

    // Without an "Expect: 100-continue" round trip for bodies over a kilobyte.
    headers = curl_slist_append (headers, "Expect:");

    const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
    // The chain stops at the first option that fails. libcurl copies the URL and user agent
    // strings, but keeps mere pointers to the body and the header list, so both are members that
    // outlive the transfer.
    const auto ok = curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8()) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) timeoutMs) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.getSize()) == CURLE_OK
                    && curl_easy_setopt (easy, CURLOPT_POSTFIELDS, body.getData()) == CURLE_OK
                    && headers != nullptr && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK
                    && curl_multi_add_handle (multi, easy) == CURLM_OK;

    if (! ok)
    {
        curl_easy_cleanup (easy);
        easy = nullptr;
    }
}

CurlPost::~CurlPost()
{
    if (easy != nullptr)
    {
        // The order matters: the easy handle leaves the multi handle before either is cleaned up,
        // and the header list it points to is freed last.
        curl_multi_remove_handle (multi, easy);
        curl_easy_cleanup (easy);
    }

    if (multi != nullptr)
        curl_multi_cleanup (multi);

    curl_slist_free_all (headers);
}

int CurlPost::perform()
{
    if (multi == nullptr || easy == nullptr)
        return 0;

    // The time-out is libcurl's, and this loop's own bound besides, measured here.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    int running = 1;

    while (running > 0 && ! cancelled.load())
    {
        if (curl_multi_perform (multi, &running) != CURLM_OK)
            break;

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

        if (running == 0 || left <= 0.0)
            break;

        // Waits for socket activity or a wake-up, at most 100 ms a turn: with 250 ms left it waits
        // 100, with 0.4 ms left it waits 1, as a cast to 0 would make the loop spin.
        curl_multi_poll (multi, nullptr, 0, (int) juce::jlimit (1.0, 100.0, left), nullptr);
    }

    long status = 0;
    // Stays 0 when the loop ended before a status line arrived.
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    return (int) status;
}

void CurlPost::cancel() noexcept
{
    // The flag is set before the wake-up, so the woken loop finds it at its next check.
    cancelled.store (true);

    if (multi != nullptr)
        curl_multi_wakeup (multi);
}
