/*
 * Exercises a fixed-capacity first-in, first-out queue whose storage is a ring. A table of small
 * scenarios pins the edge cases, each on a queue of its own; a randomized test then compares
 * pushes and block pops with a std::deque; the last tests cover the capacities the constructor
 * takes or refuses. A refused operation must throw and leave the contents as they were, which
 * several rows check by looking at the queue after the exception.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "CircularQueue.h"

namespace
{
using Queue = CircularQueue<double>;
constexpr double inf = std::numeric_limits<double>::infinity();

// Empties the queue, oldest value first, so it has to come after the other checks.
std::vector<double> drain (Queue& queue)
{
    std::vector<double> out;
    while (queue.size() > 0)
        out.push_back (queue.pop());
    return out;
}

// Checks the message as well as the type, which EXPECT_THROW does not. An exception of an
// unrelated type is not caught here and fails the test in the framework.
template <typename Exception>
void expectFailure (const std::function<void()>& operation, const std::string& message)
{
    try
    {
        operation();
        ADD_FAILURE() << "expected: " << message;
    }
    catch (const Exception& e)
    {
        EXPECT_EQ (std::string (e.what()), message);
    }
}

// The edge cases of the ring, one row each: what to do to a fresh queue and what must come out.
TEST (CircularQueue, EdgeCases)
{
    // act receives a new queue of the given capacity and makes its own checks; what is shown with
    // a failure.
    struct Row
    {
        const char* what;
        int capacity;
        std::function<void (Queue&)> act;
    };

    const Row rows[] = {
        { "a full queue refuses a push and stays unchanged", 3, [] (Queue& q) {
             q.push (1); q.push (2); q.push (3);
             expectFailure<std::overflow_error> ([&] { q.push (4); }, "No more memory left in queue");
             EXPECT_EQ (q.size(), 3u);
             EXPECT_EQ (q.front(), 1);
             EXPECT_EQ (q.back(), 3);
         } },
        { "the ring wraps: oldest first after pop and push", 3, [] (Queue& q) {
             q.push (1); q.push (2); q.push (3);
             // The full ring has room for 4 only in the place that 1 gives up, so the order must
             // not follow the position in storage.
             EXPECT_EQ (q.pop(), 1);
             q.push (4);
             EXPECT_EQ (q.max(), 4);
             EXPECT_EQ (q.front(), 2);
             EXPECT_EQ (q.back(), 4);
             EXPECT_EQ (drain (q), (std::vector<double> { 2, 3, 4 }));
         } },
        { "many wraps keep the order", 3, [] (Queue& q) {
             for (int i = 0; i < 100; ++i)
             {
                 q.push (i);
                 if (q.size() == 3)
                 {
                     // From i = 2 on, each push fills the queue to three and the oldest is i - 2:
                     // at i = 2 it holds 0, 1, 2 and gives up 0. That leaves 98 and 99 at the end.
                     EXPECT_EQ (q.pop(), i - 2);
                 }
             }
             EXPECT_EQ (drain (q), (std::vector<double> { 98, 99 }));
         } },
        { "a cleared queue reads as empty", 3, [] (Queue& q) {
             q.push (1); q.push (2);
             q.clear();
             EXPECT_EQ (q.size(), 0u);
             EXPECT_EQ (q.capacity(), 3u);
             expectFailure<std::underflow_error> ([&] { q.pop(); }, "Trying to pop from an empty queue");
             expectFailure<std::underflow_error> ([&] { q.front(); }, "Trying to read from an empty queue");
             expectFailure<std::underflow_error> ([&] { q.back(); }, "Trying to read from an empty queue");
             expectFailure<std::underflow_error> ([&] { q.max(); }, "Trying to read from an empty queue");
             // The emptied queue must accept values again and not bring back 1 or 2.
             q.push (7);
             EXPECT_EQ (drain (q), (std::vector<double> { 7 }));
         } },
        { "capacity 0 refuses its first push", 0, [] (Queue& q) {
             expectFailure<std::overflow_error> ([&] { q.push (1); }, "No more memory left in queue");
         } },
        { "capacity 1 holds one value at a time", 1, [] (Queue& q) {
             for (int i = 0; i < 5; ++i)
             {
                 q.push (i);
                 EXPECT_EQ (q.front(), q.back());
                 EXPECT_EQ (q.pop(), i);
             }
         } },
        { "max over 2, 5, 5, 1 gives 5", 4, [] (Queue& q) {
             for (double v : { 2.0, 5.0, 5.0, 1.0 })
                 q.push (v);
             EXPECT_EQ (q.max(), 5);
         } },
        { "max over -inf, -inf gives -inf", 2, [] (Queue& q) {
             // A search that started from a finite lowest value would return that value here.
             q.push (-inf); q.push (-inf);
             EXPECT_EQ (q.max(), -inf);
         } },
        { "a block that does not fit is refused whole", 4, [] (Queue& q) {
             const double block[] = { 1, 2, 3 };
             q.push (block, 3);
             expectFailure<std::overflow_error> ([&] { q.push (block, 2); }, "No more memory left in queue");
             EXPECT_EQ (drain (q), (std::vector<double> { 1, 2, 3 }));
         } },
        { "popping more than is held is refused, and hands out nothing", 4, [] (Queue& q) {
             q.push (1); q.push (2);
             // Counts the calls of the callback: a request for too many values must fail before
             // the first run is handed out, so that the caller does not receive part of it.
             int runs = 0;
             expectFailure<std::underflow_error> ([&] { q.pop (3, [&] (auto, auto, auto) { ++runs; }); },
                                                  "Trying to pop from an empty queue");
             EXPECT_EQ (runs, 0);
             EXPECT_EQ (drain (q), (std::vector<double> { 1, 2 }));
         } },
        { "empty blocks change nothing, also at capacity 0", 0, [] (Queue& q) {
             q.push (nullptr, 0);
             q.pop (0, [] (auto, auto, auto) { ADD_FAILURE() << "a run of nothing"; });
             EXPECT_EQ (q.size(), 0u);
         } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Queue queue (row.capacity);
        row.act (queue);
    }
}

// Blocks of every length pushed and popped at random, mixed with single pushes and pops, against a
// plain double-ended queue: the same values come out in the same order, in at most two runs a block.
TEST (CircularQueue, BlocksKeepTheOrderOfAPlainQueue)
{
    std::mt19937 random (7);
    // Small capacities make the ring wrap often within 400 steps, and the fixed seed makes a
    // failure repeatable.
    for (int capacity = 1; capacity <= 9; ++capacity)
    {
        SCOPED_TRACE (capacity);
        Queue queue (capacity);
        std::deque<double> model;
        double next = 0;
        for (int step = 0; step < 400; ++step)
        {
            const auto held = static_cast<int> (model.size());
            if (random() % 2 == 0)
            {
                // Anything from 0 to the free places, both included, so the push always fits: with
                // capacity 9 and 7 held, n is 0, 1 or 2.
                const int n = static_cast<int> (random() % static_cast<unsigned> (capacity - held + 1));
                std::vector<double> block;
                for (int i = 0; i < n; ++i)
                    block.push_back (next++);
                if (n == 1 && random() % 2 == 0)
                    queue.push (block[0]);
                else
                    queue.push (block.data(), static_cast<std::uint32_t> (n));
                model.insert (model.end(), block.begin(), block.end());
            }
            else
            {
                const int n = static_cast<int> (random() % static_cast<unsigned> (held + 1));
                std::vector<double> out;
                int runs = 0;
                // The callback may run twice, since a block that crosses the end of the storage
                // comes in two pieces. offset must equal the number of values already received.
                queue.pop (static_cast<std::uint32_t> (n), [&] (std::uint32_t offset, const double* values, std::uint32_t length) {
                    EXPECT_EQ (offset, out.size());
                    EXPECT_GT (length, 0u);
                    out.insert (out.end(), values, values + length);
                    ++runs;
                });
                EXPECT_LE (runs, 2);
                EXPECT_EQ (out, std::vector<double> (model.begin(), model.begin() + n));
                model.erase (model.begin(), model.begin() + n);
            }
            // Stops the test at once on a mismatch, as front() and back() below throw if the queue
            // is empty while the model is not.
            ASSERT_EQ (queue.size(), model.size());
            if (! model.empty())
            {
                EXPECT_EQ (queue.front(), model.front());
                EXPECT_EQ (queue.back(), model.back());
            }
        }
    }
}

// A negative capacity would size the storage from a huge unsigned number.
TEST (CircularQueue, RefusesANegativeCapacity)
{
    // Braces, so that no compiler reads "Queue (name)" as a declaration.
    EXPECT_THROW (Queue { -1 }, std::invalid_argument);
    EXPECT_THROW (Queue { -0.0f - 2.0f }, std::invalid_argument);
    // NaN compares false with everything, so a test for capacity < 0 alone would let it through.
    EXPECT_THROW (Queue { std::numeric_limits<float>::quiet_NaN() }, std::invalid_argument);
    // Positive, but more than a 32-bit count can hold, and refused with a different exception.
    EXPECT_THROW (Queue { 1.0e12f }, std::length_error);
}

TEST (CircularQueue, AFloatCapacityIsTruncated)
{
    CircularQueue<float> queue (3.9f);
    // The fraction is dropped, so 3.9 gives 3 places and 0.5 gives a queue that holds nothing.
    EXPECT_EQ (queue.capacity(), 3u);
    EXPECT_EQ (CircularQueue<float> (0.5f).capacity(), 0u);
}
} // namespace
