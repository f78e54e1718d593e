/*
 * Checks the condition before the clock, so it runs at least once and one that already holds
 * returns without sleeping.
 */
#include "Eventually.h"

#include <chrono>
#include <thread>

bool eventually (const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}
