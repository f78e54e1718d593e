/*
 * Copies the caller's signal into pooled chunks and measures them on one worker thread. A chunk
 * goes from the free list to the caller, through the ready queue to the worker, and back to the
 * free list. One mutex guards both lists, the stop flag and the failure while the worker runs, and
 * one condition variable signals changes in them.
 */
#include "MeasurementThread.h"

#include <algorithm>

MeasurementThread::MeasurementThread (SignalMeasurements& t, int channels) : target (t), numChannels (channels)
{
    for (int i = 0; i < poolSize; ++i)
    {
        auto chunk = std::make_unique<Chunk>();
        chunk->first.assign ((size_t) channels, std::vector<float> (chunkFrames));
        chunk->second.assign ((size_t) channels, std::vector<float> (chunkFrames));
        // Taken before the move below, which leaves the local pointer null; the pool owns the
        // chunk and the lists only point to it.
        freeChunks.push_back (chunk.get());
        pool.push_back (std::move (chunk));
    }
    // Started last, once the pool is filled.
    worker = std::thread ([this] { measure(); });
}

MeasurementThread::~MeasurementThread()
{
    try
    {
        // The caller may have skipped finish, or it may have thrown already; an exception leaving
        // a destructor would end the process.
        finish();
    }
    catch (...)
    {
    }
}

MeasurementThread::Chunk* MeasurementThread::takeFree()
{
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [this] { return ! freeChunks.empty() || failure != nullptr; });
    // A failure comes before a free chunk, so the caller learns of it at the next chunk it needs.
    if (failure != nullptr)
        std::rethrow_exception (failure);
    auto* chunk = freeChunks.back();
    freeChunks.pop_back();
    chunk->frames = 0;
    return chunk;
}

void MeasurementThread::submit (Chunk*& chunk)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ready.push_back (chunk);
    }
    changed.notify_all();
    chunk = nullptr;
}

void MeasurementThread::add (Chunk*& current, bool output, const float* const* first, const float* const* second, int numFrames)
{
    for (int done = 0; done < numFrames;)
    {
        if (current == nullptr)
        {
            current = takeFree();
            current->output = output;
        }
        // From an empty chunk, 40000 frames fill two chunks of 16384 and leave 7232 in a third,
        // which waits for the next call or for finish.
        const int n = std::min (numFrames - done, chunkFrames - current->frames);
        for (int c = 0; c < numChannels; ++c)
        {
            std::copy_n (first[c] + done, n, current->first[(size_t) c].data() + current->frames);
            if (second != nullptr)
                std::copy_n (second[c] + done, n, current->second[(size_t) c].data() + current->frames);
        }
        current->frames += n;
        done += n;
        if (current->frames == chunkFrames)
            submit (current);
    }
}

void MeasurementThread::addInput (const float* const* input, int numFrames)
{
    add (currentInput, false, input, nullptr, numFrames);
}

void MeasurementThread::addOutput (const float* const* input, const float* const* output, int numFrames)
{
    add (currentOutput, true, input, output, numFrames);
}

void MeasurementThread::measure()
{
    std::vector<const float*> first ((size_t) numChannels), second ((size_t) numChannels);
    for (;;)
    {
        Chunk* chunk = nullptr;
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return ! ready.empty() || stopping; });
            // Stopping alone does not end the loop: what is still queued is measured first, in the
            // order submitted.
            if (ready.empty())
                return;
            chunk = ready.front();
            ready.pop_front();
        }
        try
        {
            for (int c = 0; c < numChannels; ++c)
            {
                first[(size_t) c] = chunk->first[(size_t) c].data();
                second[(size_t) c] = chunk->second[(size_t) c].data();
            }
            if (chunk->output)
                target.addOutput (first.data(), second.data(), chunk->frames);
            else
                target.addInput (first.data(), chunk->frames);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Kept for the caller's thread, since an exception leaving this one would end the
            // process. The chunk still returns to the pool and the loop goes on.
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock (mutex);
            freeChunks.push_back (chunk);
        }
        changed.notify_all();
    }
}

void MeasurementThread::finish()
{
    if (finished)
        return;
    // Set before anything can throw, so a second call, such as the destructor's, does not join
    // again.
    finished = true;
    if (currentInput != nullptr)
        submit (currentInput);
    if (currentOutput != nullptr)
        submit (currentOutput);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    changed.notify_all();
    worker.join();
    // After the join no other thread touches the failure, so it is read without the lock.
    if (failure != nullptr)
        std::rethrow_exception (failure);
}
