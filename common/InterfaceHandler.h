#pragma once
// Handle tables: hosts see 32-bit handles (the held object's IUnknown address, cut to 32
// bits on x86_64 and kept unique among the objects held), the table
// owns one entry per handle. Lookups are linear from the first entry; the first match wins,
// so an object added twice is found through its first entry only.
//
// Host threads add, look up and remove handles at the same time: the list is read and changed
// under the table's lock, which guards nothing but the list. What leaves it holds a reference
// of its own (an interface, a relay), and an entry removed is freed after the lock is left, so
// that no code of a link, and no host code its end may wait for, runs under the lock.
#include "CriticalSection.h"
#include "HandledIntfObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class TInterfaceHandler {
public:
    TInterfaceHandler() = default;
    virtual ~TInterfaceHandler();
    TInterfaceHandler(const TInterfaceHandler&) = delete;
    TInterfaceHandler& operator=(const TInterfaceHandler&) = delete;

    int32_t Count() const;
    // 0 / nil outside 0..Count-1.
    uint32_t HandleByIndex(int32_t index) const;
    TIntfPtr<IUnknown> InterfaceByIndex(int32_t index) const;
    // Every handle, in table order, as one moment saw them.
    std::vector<uint32_t> Handles() const;

    // Takes the entry over; a nil entry, or one holding nothing, gives 0 (and is freed).
    uint32_t AddEntry(std::unique_ptr<THandledIntfObject> entry);
    uint32_t Add(IUnknown* held);

    TIntfPtr<IUnknown> InterfaceByHandle(uint32_t handle) const;
    // Any interface of the object finds its entry.
    uint32_t HandleOf(IUnknown* any) const;
    template <class T>
    TIntfPtr<T> QueryByHandle(uint32_t handle, REFIID iid) const
    {
        return QueryAs<T>(InterfaceByHandle(handle).Get(), iid);
    }
    bool IsValidHandle(uint32_t handle) const;

    // Removing frees the entry, which releases its reference to the object.
    bool RemoveInterface(IUnknown* any);
    bool RemoveHandle(uint32_t handle);
    void Clear();

protected:
    // The relay of the entry with the handle, when it is one that notifies.
    TIntfPtr<TNotificationRelay> RelayByHandle(uint32_t handle) const;

private:
    using TEntries = std::vector<std::unique_ptr<THandledIntfObject>>;

    // The callers below hold the lock.
    const THandledIntfObject* EntryByIndex(int32_t index) const;
    const THandledIntfObject* EntryByIdentity(uintptr_t identity) const;
    const THandledIntfObject* EntryByHandle(uint32_t handle) const;
    // The entry's own handle, or the next one that no other object holds.
    uint32_t FreeHandleFor(const THandledIntfObject& entry) const;
    // Out of the list, to be freed by the caller once the lock is left.
    template <class Matches>
    std::unique_ptr<THandledIntfObject> TakeOut(Matches&& matches);

    mutable TCriticalSection lock_;
    TEntries entries_;
};

// A table whose entries carry window and callback registrations. An unknown handle, or
// an entry that cannot notify, makes every operation here do nothing.
class TInterfaceEvntHandler : public TInterfaceHandler {
public:
    void RegisterMsgNotifications(uint32_t handle, HWND window, UINT message, bool send);
    void UnregisterMsgNotifications(uint32_t handle);
    void RegisterCallBackNotifications(uint32_t handle, TCiNotifyCallback callback,
                                       uint32_t userData);
    void UnregisterCallBackNotifications(uint32_t handle);
    void UnregisterAllNotifications(uint32_t handle);
    bool GetMsgNotifications(uint32_t handle, HWND& window, UINT& message, bool& send) const;
    bool GetCallBackNotifications(uint32_t handle, TCiNotifyCallback& callback,
                                  uint32_t& userData) const;
};
