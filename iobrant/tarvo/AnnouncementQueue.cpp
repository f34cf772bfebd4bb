/*
 * Queues announcements under lock_ and tells them one at a time with the lock released, with
 * telling_ marking the thread that is draining.
 */
#include "tarvo/AnnouncementQueue.h"

#include <utility>

void TAnnouncementQueue::Push(TAnnouncement announcement)
{
    const TLockGuard guard(lock_);
    queued_.push_back(std::move(announcement));
}

void TAnnouncementQueue::Tell()
{
    {
        const TLockGuard guard(lock_);
        if (telling_)
            return;
        telling_ = true;
    }
    for (;;) {
        TAnnouncement next;
        {
            const TLockGuard guard(lock_);
            if (queued_.empty()) {
                // telling_ is cleared under the same lock as the empty check, so a Push that lands
                // later is told by its own thread's next Tell.
                telling_ = false;
                return;
            }
            next = std::move(queued_.front());
            queued_.pop_front();
        }
        try {
            next();
        } catch (...) {
            // An announcement never keeps the ones after it from being told.
        }
    }
}
