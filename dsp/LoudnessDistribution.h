#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// A histogram of loudness values in bins of 0.1 LU, from which integrated
// loudness and loudness range are read without keeping the values. Bins are
// never erased: a bin whose count returns to 0 stays with count 0. The class
// locks nothing; its owner takes getMutex() around every use.
class LoudnessDistribution
{
public:
    using Bins = std::map<std::int32_t, std::int32_t>;

    // The bin of a LUFS value: tenths of an LU, rounded half away from zero.
    static std::int32_t binOf (float loudness);

    // The count of a bin, created at 0 when absent.
    std::int32_t& operator[] (std::int32_t bin) { return bins[bin]; }
    std::int32_t getCount (std::int32_t bin) const;
    bool contains (std::int32_t bin) const { return bins.count (bin) != 0; }
    bool empty() const { return bins.empty(); }
    // Only defined for a distribution that is not empty.
    std::int32_t getLargestBin() const { return bins.rbegin()->first; }

    void add (float loudness) { ++bins[binOf (loudness)]; }
    void remove (float loudness) { --bins[binOf (loudness)]; }
    void clear() { bins.clear(); }

    const Bins& getBins() const { return bins; }
    Bins::const_iterator begin() const { return bins.begin(); }
    Bins::const_iterator end() const { return bins.end(); }

    std::mutex& getMutex() { return mutex; }

    // Assigns every bin of source to target, moved by offsetLu (rounded to
    // whole bins); bins of target that are not hit keep their counts.
    static void copyShifted (LoudnessDistribution& target, const LoudnessDistribution& source, float offsetLu);

private:
    std::mutex mutex;
    Bins bins;
};
