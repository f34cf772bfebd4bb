/*
 * Tracks the sends that TSendingScope brackets in one process-wide locked list of (sender,
 * receiver) thread pairs, so that IsSendingTo and AnswerSendOf can tell whether a thread is
 * blocked sending to this one. WaitDispatchingSentMessages waits on a handle while letting
 * messages sent to this thread run.
 */
#include "SentMessages.h"

#include "CriticalSection.h"
#include "Ticks.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// (sender, receiver) of every send under way.
class TSends {
public:
    void Add(DWORD sender, DWORD receiver)
    {
        const TLockGuard guard(lock_);
        sends_.emplace_back(sender, receiver);
    }
    void Remove(DWORD sender, DWORD receiver)
    {
        const TLockGuard guard(lock_);
        // Only the first matching pair is erased, so nested sends between the same two threads are
        // undone one at a time.
        const auto found = std::find(sends_.begin(), sends_.end(), std::pair(sender, receiver));
        if (found != sends_.end())
            sends_.erase(found);
    }
    bool Contains(DWORD sender, DWORD receiver)
    {
        const TLockGuard guard(lock_);
        return std::find(sends_.begin(), sends_.end(), std::pair(sender, receiver)) != sends_.end();
    }

private:
    TCriticalSection lock_;
    std::vector<std::pair<DWORD, DWORD>> sends_;
};

TSends& Sends()
{
    static TSends sends;
    return sends;
}

} // namespace

TSendingScope::TSendingScope(HWND window) : receiver_(GetWindowThreadProcessId(window, nullptr))
{
    Sends().Add(GetCurrentThreadId(), receiver_);
}

TSendingScope::~TSendingScope()
{
    Sends().Remove(GetCurrentThreadId(), receiver_);
}

bool IsSendingTo(DWORD sender, DWORD receiver)
{
    // A thread sending to its own window runs the handler directly, so it never counts as waiting
    // for itself.
    return sender != receiver && Sends().Contains(sender, receiver);
}

void AnswerSendOf(DWORD sender)
{
    // ReplyMessage releases the sender only while a sent message is being handled, and only when
    // the given thread is recorded as sending here.
    if (InSendMessage() && IsSendingTo(sender, GetCurrentThreadId()))
        ReplyMessage(0);
}

DWORD WaitDispatchingSentMessages(HANDLE handle, DWORD timeoutMs)
{
    const TTickDeadline deadline(GetTickCount(), timeoutMs);
    for (;;) {
        // Messages sent before the wait began count as seen once the thread looked at its
        // queue: the wait would not wake for them, so they run first.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const DWORD wait = timeoutMs == INFINITE ? INFINITE : deadline.Remaining(GetTickCount());
        const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, wait, QS_SENDMESSAGE);
        // WAIT_OBJECT_0 + 1 means a sent message arrived, and the loop's next peek runs it; a
        // signal, a timeout or a failure is returned. The deadline keeps repeated wakes from
        // stretching a finite timeout.
        if (result != WAIT_OBJECT_0 + 1)
            return result;
    }
}
