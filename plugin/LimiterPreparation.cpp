#include "LimiterPreparation.h"

#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimitingSession.h"

#include <algorithm>
#include <cmath>

bool LimiterPreparation::isUsableSampleRate (double rate)
{
    return std::isfinite (rate) && rate >= 1000.0 && rate <= 1536000.0;
}

int LimiterPreparation::usableBlockSize (int maxBlock)
{
    constexpr int fallback = 512, largest = 65536;
    return maxBlock < 1 ? fallback : std::min (maxBlock, largest);
}

bool LimiterPreparation::isBuiltFor (const HistoryTruePeakBrickWallLimiter& limiter, double rate, int maxBlock, int numChannels)
{
    // The limiter keeps its rate as a float: compare in that precision, or a
    // rate such as 47952.05 Hz would rebuild the limiter at every preparation.
    return limiter.getSampleRate() == static_cast<float> (rate) && limiter.getMaxBlockSize() == maxBlock
           && limiter.getNumChannels() == numChannels;
}

void LimiterPreparation::prepare (LimiterExchange& exchange, double rate, int maxBlock, int numChannels, int width,
                                  const Factory& makeLimiter)
{
    // A waiting limiter built for other settings would play at the wrong rate;
    // its histories (a restored session, or none after a reset) carry on.
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> waitingHistories;
    if (auto waiting = exchange.getWaitingLimiter(); waiting != nullptr && ! isBuiltFor (*waiting, rate, maxBlock, numChannels))
    {
        waitingHistories = std::move (waiting);
        exchange.dropWaiting();
    }

    auto& active = exchange.getActive();
    auto current = waitingHistories != nullptr ? waitingHistories : active.limiter;
    if (waitingHistories == nullptr && current != nullptr && isBuiltFor (*current, rate, maxBlock, numChannels))
    {
        if (active.dryDelay == nullptr)
            exchange.setActive (std::move (*LimiterExchange::makeBundle (current, width, nullptr)));
        return;
    }

    auto fresh = makeLimiter();
    if (current != nullptr && current->getNumChannels() == numChannels)
    {
        try
        {
            fresh->outputPeakHistory.copyFrom (current->outputPeakHistory);
            fresh->gainReductionHistory.copyFrom (current->gainReductionHistory);
            fresh->thresholdHistory.copyFrom (current->thresholdHistory);
            // How far the session reached carries over, at the new rate, so
            // the views show the copied histories.
            fresh->raiseMaxPosition (positionAtRate (current->getMaxPosition(), current->getSampleRate(), rate));
        }
        catch (...)
        {
            // The old limiter and its histories stay in use.
            return;
        }
    }
    exchange.setActive (std::move (*LimiterExchange::makeBundle (std::move (fresh), width, nullptr)));
}
