/*
 * Tests TEventer's firing rules through a subclass that fires an int. Recorders append their name
 * plus the value to one shared log. The tests cover subscription order, duplicates, how removal
 * matches, exceptions, changes to the list during a firing, a handler blocked while another thread
 * subscribes, and how the link eventers hold their sender.
 */
#include "CiEventers.h"
#include "Eventer.h"
#include "FakeLink.h"
#include "WinHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class TTestEventer : public TEventer<int> {
public:
    // The sender is nil; only the value reaches subscribers.
    void Fire(int value) { FireAll<IUnknown>(nullptr, value); }
};

// Subscribers that write what happened into one shared log.
struct TRecorder {
    TRecorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}

    void OnFire(int value) { log.push_back(name + std::to_string(value)); }
    void OnFireAndThrow(int value)
    {
        log.push_back(name + std::to_string(value));
        throw std::runtime_error("subscriber failed");
    }
    void OnFireAndUnsubscribe(int value)
    {
        log.push_back(name + std::to_string(value));
        // Removes itself while the firing is still walking the list.
        eventer->Remove(MakeMethod<&TRecorder::OnFireAndUnsubscribe>(this));
    }
    void OnFireAndSubscribe(int value)
    {
        log.push_back(name + std::to_string(value));
        // Adds `late` only when one was given.
        if (late)
            eventer->Add(MakeMethod<&TRecorder::OnFire>(late));
    }

    std::vector<std::string>& log;
    std::string name;
    // Set only by tests whose handlers change the list; nil otherwise.
    TTestEventer* eventer = nullptr;
    TRecorder* late = nullptr;
};

using Log = std::vector<std::string>;

} // namespace

TEST(Eventer, CallsSubscribersInSubscriptionOrder)
{
    Log log;
    TRecorder a(log, "a"), b(log, "b");
    TTestEventer eventer;
    // b is subscribed before a, so the log must read b, then a.
    SubscribeEventer(&eventer, MakeMethod<&TRecorder::OnFire>(&b));
    SubscribeEventer(&eventer, MakeMethod<&TRecorder::OnFire>(&a));
    eventer.Fire(7);
    EXPECT_EQ(log, (Log{"b7", "a7"}));
}

TEST(Eventer, EmptyEventerFiresNothing)
{
    TTestEventer eventer;
    EXPECT_EQ(eventer.Count(), 0u);
    eventer.Fire(1);
    EXPECT_EQ(eventer.Count(), 0u);
}

TEST(Eventer, DuplicateIsCalledTwiceAndOneRemoveTakesOnlyTheFirst)
{
    Log log;
    TRecorder a(log, "a"), b(log, "b");
    TTestEventer eventer;
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&a));
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&b));
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&a));
    eventer.Fire(1);
    EXPECT_EQ(log, (Log{"a1", "b1", "a1"}));

    log.clear();
    // Only the first of the two a entries goes; the later one keeps its place after b.
    eventer.Remove(MakeMethod<&TRecorder::OnFire>(&a));
    eventer.Fire(2);
    EXPECT_EQ(log, (Log{"b2", "a2"}));
}

TEST(Eventer, RemoveMatchesCodeAndObjectAndIgnoresStrangers)
{
    Log log;
    TRecorder a(log, "a"), b(log, "b");
    TTestEventer eventer;
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&a));
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&b));
    eventer.Remove(MakeMethod<&TRecorder::OnFireAndThrow>(&a)); // same object, other code
    eventer.Remove(MakeMethod<&TRecorder::OnFire>(&b));         // same code, other object
    // Removing what is not there changes nothing.
    UnsubscribeEventer(&eventer, MakeMethod<&TRecorder::OnFire>(&b)); // no longer there
    eventer.Fire(3);
    EXPECT_EQ(log, (Log{"a3"}));

    // A nil eventer (one never created) is accepted by both routines.
    SubscribeEventer<TTestEventer>(nullptr, MakeMethod<&TRecorder::OnFire>(&a));
    UnsubscribeEventer<TTestEventer>(nullptr, MakeMethod<&TRecorder::OnFire>(&a));
}

TEST(Eventer, ThrowingSubscriberDoesNotStopTheOthers)
{
    Log log;
    TRecorder a(log, "a"), b(log, "b");
    TTestEventer eventer;
    eventer.Add(MakeMethod<&TRecorder::OnFireAndThrow>(&a));
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&b));
    // The exception stays inside Fire, and b still logs after a threw.
    EXPECT_NO_THROW(eventer.Fire(4));
    EXPECT_EQ(log, (Log{"a4", "b4"}));
}

TEST(Eventer, SubscriberRemovingItselfMakesTheNextMissThisFiringOnly)
{
    Log log;
    TRecorder a(log, "a"), b(log, "b"), c(log, "c");
    TTestEventer eventer;
    a.eventer = &eventer;
    eventer.Add(MakeMethod<&TRecorder::OnFireAndUnsubscribe>(&a));
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&b));
    eventer.Add(MakeMethod<&TRecorder::OnFire>(&c));
    eventer.Fire(1);
    // With a gone, b moves into the slot the firing has already passed, so only c follows; the
    // next firing reaches both.
    EXPECT_EQ(log, (Log{"a1", "c1"}));

    log.clear();
    eventer.Fire(2);
    EXPECT_EQ(log, (Log{"b2", "c2"}));
}

TEST(Eventer, SubscriberAddedDuringFiringIsCalledInTheSameFiring)
{
    Log log;
    TRecorder a(log, "a"), late(log, "late");
    TTestEventer eventer;
    a.eventer = &eventer;
    a.late = &late;
    eventer.Add(MakeMethod<&TRecorder::OnFireAndSubscribe>(&a));
    eventer.Fire(1);
    // late is appended behind a and is called before this firing ends.
    EXPECT_EQ(log, (Log{"a1", "late1"}));
}

namespace {

// Holds its caller inside a firing until released.
struct TBlockingSubscriber {
    // Manual-reset events, unset at first: once set, they stay set for every waiter.
    TWinHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    TWinHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

    void OnFire(int)
    {
        SetEvent(entered.Get());
        // The 5000 ms cap keeps a lost release from hanging the test.
        WaitForSingleObject(release.Get(), 5000);
    }
};

} // namespace

// A handler runs without the list's lock: another thread's subscription does not wait for it
// (a host's window may release its handle while the link's thread sends it a notification), and
// the rest of the firing reaches the new subscriber.
TEST(Eventer, AddFromAnotherThreadDoesNotWaitForAFiringHandler)
{
    TBlockingSubscriber blocker;
    Log log;
    TRecorder other(log, "other");
    TTestEventer eventer;
    eventer.Add(MakeMethod<&TBlockingSubscriber::OnFire>(&blocker));

    std::thread firing([&] { eventer.Fire(1); });
    // Waits until the firing thread is inside the blocker's handler before subscribing.
    ASSERT_EQ(WaitForSingleObject(blocker.entered.Get(), 5000), WAIT_OBJECT_0);
    std::thread adding([&] { eventer.Add(MakeMethod<&TRecorder::OnFire>(&other)); });
    adding.join();
    // The add completed while the handler was still holding up the firing.
    EXPECT_EQ(eventer.Count(), 2u);

    SetEvent(blocker.release.Get());
    firing.join();
    // Only the new subscriber logs: it is reached after the blocker returns, within the same
    // firing.
    EXPECT_EQ(log.size(), 1u);
}

namespace {

struct TLinkListener {
    void OnNotify(ICommunicationInterface* sender)
    {
        senders.push_back(sender);
        // Records the link's reference count from inside the handler.
        countsDuringFiring.push_back(link->RefCount());
    }
    void OnChange(ICommunicationInterface* sender, int32_t code, bool state)
    {
        senders.push_back(sender);
        changes.emplace_back(code, state);
    }

    TFakeLink* link = nullptr;
    std::vector<ICommunicationInterface*> senders;
    std::vector<LONG> countsDuringFiring;
    std::vector<std::pair<int32_t, bool>> changes;
};

} // namespace

TEST(Eventer, LinkEventersPassTheSenderAndHoldItDuringFiring)
{
    auto link = MakeObject<TFakeLink>();
    ICommunicationInterface* sender = link.Get();
    TLinkListener listener;
    listener.link = link.Get();

    TeventerCiNotify notify;
    notify.Add(MakeMethod<&TLinkListener::OnNotify>(&listener));
    notify.Fire(sender);
    EXPECT_EQ(listener.senders, (std::vector<ICommunicationInterface*>{sender}));
    // Two references during the firing: the test's own plus one the eventer holds. Afterwards only
    // the test's is left.
    EXPECT_EQ(listener.countsDuringFiring, (std::vector<LONG>{2}));
    EXPECT_EQ(link->RefCount(), 1);

    TeventerCiNotifyChangeEvent change;
    change.Add(MakeMethod<&TLinkListener::OnChange>(&listener));
    change.Fire(sender, 3, true);
    // The change eventer passes the code and state through unchanged.
    EXPECT_EQ(listener.changes, (std::vector<std::pair<int32_t, bool>>{{3, true}}));
}
