#pragma once
// Messages that the library's threads send to windows of other threads. A thread that waits in
// such a send is known as sending to the window's thread for the time of it, so that code
// handling the message on that thread (a host's close or release from inside a notification)
// can answer it before it waits for the sender to end, instead of waiting for a thread that
// waits for it. Every such wait runs the messages sent to its thread meanwhile.
#include <windows.h>

// Marks the calling thread as sending to the window's thread for its scope.
class TSendingScope {
public:
    explicit TSendingScope(HWND window);
    ~TSendingScope();
    TSendingScope(const TSendingScope&) = delete;
    TSendingScope& operator=(const TSendingScope&) = delete;

private:
    DWORD receiver_;
};

bool IsSendingTo(DWORD sender, DWORD receiver);

// Lets a thread that waits for the message this thread is handling go on, as if the handling
// had returned; nothing when the message being handled did not come from it.
void AnswerSendOf(DWORD sender);

// Waits for a handle while running the messages other threads send to this thread's windows,
// so that a thread joining a worker never deadlocks on that worker's pending send.
DWORD WaitDispatchingSentMessages(HANDLE handle, DWORD timeoutMs);
