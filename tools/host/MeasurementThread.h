#pragma once

#include "SignalMeasurements.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs the signal measurements of a render on a thread of their own, so that they overlap the plug-in's
// processing instead of adding to it. The signal goes over in chunks from a fixed pool: memory stays that of
// the pool, and the render waits when the measurements fall that far behind.
class MeasurementThread
{
public:
    MeasurementThread (SignalMeasurements& target, int numChannels);
    // Waits for the measurements to finish.
    ~MeasurementThread();
    MeasurementThread (const MeasurementThread&) = delete;
    MeasurementThread& operator= (const MeasurementThread&) = delete;

    void addInput (const float* const* input, int numFrames);
    void addOutput (const float* const* input, const float* const* output, int numFrames);
    // Measures what is left and stops the thread; rethrows a failure of the measurements.
    void finish();

private:
    static constexpr int chunkFrames = 16384;
    static constexpr int poolSize = 8;

    struct Chunk
    {
        bool output = false;
        int frames = 0;
        std::vector<std::vector<float>> first, second; // input; output beside its input
    };

    void add (Chunk*& current, bool output, const float* const* first, const float* const* second, int numFrames);
    Chunk* takeFree();
    void submit (Chunk*& chunk);
    void measure();

    SignalMeasurements& target;
    int numChannels;
    std::vector<std::unique_ptr<Chunk>> pool;
    std::vector<Chunk*> freeChunks;
    std::deque<Chunk*> ready;
    Chunk* currentInput = nullptr;
    Chunk* currentOutput = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false, finished = false;
    std::exception_ptr failure;
    std::thread worker;
};
