#pragma once
// Ordered, thread-safe subscriber lists. The list's lock guards the list only: a handler runs
// without it, so that a handler may wait for another thread that fires or changes the same list
// (a host's window that releases its handle while the link's thread sends it a notification).
// Firing reads the list again before every step, so a handler that removes itself makes the
// next one miss this firing (deliberate, hosts may rely on it). A subscriber that may be freed
// while another thread fires subscribes with an owner: the firing holds a reference to it for
// the call, so a removal never has to wait for a call in progress.
#include "CriticalSection.h"
#include "InterfacedObject.h"
#include "Method.h"

#include <vector>

template <class... Args>
class TEventer {
public:
    using Handler = TMethod<Args...>;

    TEventer() = default;
    TEventer(const TEventer&) = delete;
    TEventer& operator=(const TEventer&) = delete;

    void Add(Handler handler, TIntfPtr<IUnknown> owner = nullptr)
    {
        TLockGuard guard(lock_);
        subscriptions_.push_back({handler, std::move(owner)});
    }

    void Remove(Handler handler)
    {
        TLockGuard guard(lock_);
        for (auto it = subscriptions_.begin(); it != subscriptions_.end(); ++it) {
            if (it->handler == handler) {
                subscriptions_.erase(it);
                return;
            }
        }
    }

    size_t Count()
    {
        TLockGuard guard(lock_);
        return subscriptions_.size();
    }

protected:
    template <class Sender>
    void FireAll(Sender* sender, Args... args)
    {
        TIntfPtr<Sender> keepSender(sender);
        for (size_t i = 0;; ++i) {
            TSubscription subscription;
            {
                TLockGuard guard(lock_);
                if (i >= subscriptions_.size())
                    return;
                subscription = subscriptions_[i];
            }
            try {
                subscription.handler(args...);
            } catch (...) {
                // A subscriber's failure must not stop the others or reach the announcer.
            }
        }
    }

private:
    struct TSubscription {
        Handler handler;
        TIntfPtr<IUnknown> owner;
    };

    TCriticalSection lock_;
    std::vector<TSubscription> subscriptions_;
};

template <class EventerT>
void SubscribeEventer(EventerT* eventer, typename EventerT::Handler handler, TIntfPtr<IUnknown> owner = nullptr)
{
    if (eventer)
        eventer->Add(handler, std::move(owner));
}

template <class EventerT>
void UnsubscribeEventer(EventerT* eventer, typename EventerT::Handler handler)
{
    if (eventer)
        eventer->Remove(handler);
}
