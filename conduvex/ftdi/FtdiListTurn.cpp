/*
 * Serves TFtdiListTurn in arrival order: one process-wide queue hands out ascending tickets and
 * lets only the thread holding the ticket being served pass.
 */
#include "ftdi/FtdiListTurn.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

// Tickets served in the order they were drawn.
class TTurnQueue {
public:
    void Take()
    {
        std::unique_lock<std::mutex> lock(lock_);
        // Drawing the ticket and waiting under the same lock fixes each thread's place in line.
        const uint64_t ticket = drawn_++;
        served_.wait(lock, [&] { return serving_ == ticket; });
    }

    void Give()
    {
        {
            const std::lock_guard<std::mutex> lock(lock_);
            ++serving_;
        }
        // All waiters are woken because only the one whose ticket now equals serving_ may pass.
        served_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable served_;
    uint64_t drawn_ = 0;
    uint64_t serving_ = 0;
};

TTurnQueue& Turns()
{
    static TTurnQueue turns;
    return turns;
}

} // namespace

TFtdiListTurn::TFtdiListTurn()
{
    Turns().Take();
}

TFtdiListTurn::~TFtdiListTurn()
{
    Turns().Give();
}
