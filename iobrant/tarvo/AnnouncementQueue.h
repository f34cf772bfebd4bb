#pragma once
// The change announcements of one module, told in the order of the cache updates that made
// them and with no lock held while they run: an update queues its announcement while the
// cache is still locked, and whichever thread then finds nobody telling tells everything
// queued, including what other threads queue meanwhile; the others return at once. A host
// whose handler reads the module again, on any thread, thus never hears an older state after
// a newer one.
#include "CriticalSection.h"

#include <deque>
#include <functional>

class TAnnouncementQueue {
public:
    using TAnnouncement = std::function<void()>;

    void Push(TAnnouncement announcement);
    // Tells what is queued, unless another thread already does.
    void Tell();

private:
    TCriticalSection lock_;
    std::deque<TAnnouncement> queued_;
    bool telling_ = false;
};
