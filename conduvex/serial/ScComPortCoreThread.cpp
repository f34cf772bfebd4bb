/*
 * Runs the two worker threads of an open serial port on a shared base that starts a thread, names
 * it, hands an exception that ends the body to the core, and joins it through a stop event and a
 * finished event. The event thread waits on the stop event, the core's output-empty event and,
 * while a WaitCommEvent is pending, its own overlapped event. It polls the input queue at least
 * every interval and passes what it finds to the owner's callback as event records. The write
 * thread sleeps on stop, purge request and data available, and writes the ring's next contiguous
 * run with an overlapped WriteFile. It removes from the ring only what went out. Other threads ask
 * for a purge through purgeRequest_ and purgeDone_, and the write thread carries it out itself.
 */
#include "serial/ScComPortCoreThread.h"

#include "runtime/FaultProbe.h"
#include "runtime/FaultReport.h"
#include "runtime/LibraryUnload.h"
#include "serial/ScComPortCore.h"
#include "SentMessages.h"
#include "win32/ThreadLife.h"
#include "Ticks.h"

#include <process.h>

#include <array>

namespace {

// Upper bound between two polls of the input queue, so arrivals are found even when no line event
// comes.
constexpr DWORD kPollIntervalMs = 200;
// How long PurgeOutput waits for the write thread's answer before it returns false.
constexpr DWORD kPurgeAnswerTimeoutMs = 2000;
// After cancelling an overlapped operation, how long to wait for the system to let go of
// its record.
constexpr DWORD kCancelTimeoutMs = 2000;
// A device that refuses writes is retried at this pace rather than at full speed.
constexpr DWORD kFailedWriteRetryMs = 50;

// Indexed by the value of TScThreadPriority; the at() in SetPriority throws for any value past the
// seventh.
constexpr std::array<int, 7> kSystemPriorities{
    THREAD_PRIORITY_IDLE,   THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL,
};

// Events start unsignalled; a failure throws, so no thread object is built around a missing
// handle.
TWinHandle NewEvent(bool manualReset)
{
    TWinHandle event(CreateEventA(nullptr, manualReset, FALSE, nullptr));
    if (!event)
        throw EScComPortCoreError("Error creating threads");
    return event;
}

// Names the thread for debuggers where the system offers it.
void NameCurrentThread(const wchar_t* name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time, so on systems without SetThreadDescription the thread simply stays
    // unnamed.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto setDescription =
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (setDescription)
        setDescription(GetCurrentThread(), name);
}

// Lets the system finish with an overlapped record before it is reused or freed.
void CancelAndWait(HANDLE device, const OVERLAPPED& overlapped)
{
    // CancelIo cancels the calling thread's operations on the device; the wait on the record's
    // event is bounded by kCancelTimeoutMs.
    CancelIo(device);
    WaitForSingleObject(overlapped.hEvent, kCancelTimeoutMs);
}

} // namespace

// ---- TScComPortCoreThread

TScComPortCoreThread::TScComPortCoreThread(TScComPortCore& core, const wchar_t* name)
    : core_(core), device_(core.Handle()), name_(name), stopEvent_(NewEvent(true)), finished_(NewEvent(true))
{
}

// Join stops a body that is still running, so the thread does not outlive the object it was
// handed.
TScComPortCoreThread::~TScComPortCoreThread()
{
    Join();
}

// Entry receives this, so the object must live until Join; threadId_ is kept for the AnswerSendOf
// call in Join.
bool TScComPortCoreThread::Start()
{
    thread_.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Entry, this, 0, &threadId_)));
    return thread_.Valid();
}

void TScComPortCoreThread::SetPriority(TScThreadPriority priority)
{
    // Before Start or after Join there is no thread, and the call does nothing.
    if (thread_)
        SetThreadPriority(thread_.Get(), kSystemPriorities.at(static_cast<size_t>(priority)));
}

// Terminate sets the flag the loops test; Join then sets the stop event that wakes their waits.
void TScComPortCoreThread::StopThread()
{
    Terminate();
    Join();
}

void TScComPortCoreThread::Join()
{
    // Never started or already joined: returns at once, so a second Join, as from the destructor
    // after StopThread, does nothing.
    if (!thread_)
        return;
    SetEvent(stopEvent_.Get());
    // A close from inside the event this thread is reporting answers the report first.
    AnswerSendOf(threadId_);
    // finished_ is set by the body as its last step, so this returns once the body is done,
    // whether it ended normally or threw.
    WaitDispatchingSentMessages(finished_.Get(), INFINITE);
    // After finished_ the thread only has to return, so its handle gets a grace period rather than
    // an endless wait.
    WaitForSingleObject(thread_.Get(), ThreadExitGraceMs());
    thread_.Reset();
}

unsigned __stdcall TScComPortCoreThread::Entry(void* self)
{
    auto* thread = static_cast<TScComPortCoreThread*>(self);
    // Whatever ends the body, the port stays usable for closing.
    if (const std::exception_ptr fault = RunThreadBody([thread] {
            NameCurrentThread(thread->name_);
            thread->Execute();
        }))
        thread->core_.ThreadFailed(fault);
    // Set after a failure too, so Join never waits forever on a body that threw.
    FinishThread(thread->finished_.Get());
    return 0;
}

// ---- TScComPortEventThread

TScComPortEventThread::TScComPortEventThread(TScComPortCore& core, TScCoreEventMethod callback)
    : TScComPortCoreThread(core, L"{ScComPortCore} TScComPortEventThread"),
      callback_(callback),
      lineWaitEvent_(NewEvent(true))
{
}

void TScComPortEventThread::StopThread()
{
    // Cleared first, so no callback runs during the teardown; Report and HandleException both
    // check it.
    reporting_ = false;
    Terminate();
    // A zero mask makes a pending WaitCommEvent complete with mask 0, which wakes the loop;
    // HandleLineMask then turns to poll-only.
    SetCommMask(device_, 0);
    PurgeComm(device_, PURGE_RXABORT | PURGE_RXCLEAR);
    TScComPortCoreThread::StopThread();
}

// Incoming bytes are found by the poll of the input queue at least every interval, even
// while line events or output-empty reports keep the wait busy.
void TScComPortEventThread::Execute()
{
    // Reset before signalling the start, so an output-empty left from an earlier run is not
    // reported as ceOutFree.
    ResetEvent(core_.outputEmptyEvent_.Get());
    SetEvent(core_.startedEvent_.Get());
    TTickDeadline nextPoll(GetTickCount(), kPollIntervalMs);
    while (!Terminated()) {
        FaultPoint("serial-event");
        // Starts a new line wait after each handled event; Pending and PollOnly skip this.
        if (state_ == TLineWaitState::Idle)
            StartLineWait();
        const std::array<HANDLE, 3> handles{StopEvent(), core_.outputEmptyEvent_.Get(), lineWaitEvent_.Get()};
        // The line-wait event takes part only while its wait is pending, so in Idle or PollOnly a
        // stale signal cannot wake the loop.
        const DWORD count = state_ == TLineWaitState::Pending ? 3 : 2;
        // The timeout is the time left until the next poll, not a full interval.
        const DWORD result =
            WaitForMultipleObjects(count, handles.data(), FALSE, nextPoll.Remaining(GetTickCount()));
        // Stop or a failed wait ends the loop; WAIT_TIMEOUT falls through to the poll check.
        if (result == WAIT_OBJECT_0 || result == WAIT_FAILED) {
            Terminate();
            break;
        }
        if (result == WAIT_OBJECT_0 + 1)
            Report(TScCoreEvent::ceOutFree, 0);
        else if (result == WAIT_OBJECT_0 + 2)
            FetchLineEvent();
        // Checked after every wake: with an event every 50 ms, the fourth wake after a poll finds
        // 0 remaining and polls.
        if (nextPoll.Remaining(GetTickCount()) == 0) {
            PollInputQueue();
            nextPoll.Restart(GetTickCount(), kPollIntervalMs);
        }
    }
    // A wait still pending is cancelled, so lineWait_ is not written after the thread has left.
    AbandonLineWait();
}

void TScComPortEventThread::StartLineWait()
{
    // A fresh record each time, and the event reset before the call, so an earlier completion does
    // not pass for this one.
    lineWait_ = {};
    lineWait_.hEvent = lineWaitEvent_.Get();
    ResetEvent(lineWaitEvent_.Get());
    lineMask_ = 0;
    // Immediate success hands over the mask now; HandleLineMask sets Idle, so the next pass starts
    // another wait.
    if (WaitCommEvent(device_, &lineMask_, &lineWait_)) {
        HandleLineMask(lineMask_);
    } else if (GetLastError() == ERROR_IO_PENDING) {
        state_ = TLineWaitState::Pending;
        // While a wait is pending, arrivals count as reported only if the mask includes EV_RXCHAR.
        core_.SetArrivalsReported((core_.EventMask() & EV_RXCHAR) != 0);
    } else {
        EnterPollOnly(); // e.g. a device that cannot report line events
    }
}

void TScComPortEventThread::EnterPollOnly()
{
    state_ = TLineWaitState::PollOnly;
    core_.SetArrivalsReported(false);
}

void TScComPortEventThread::FetchLineEvent()
{
    DWORD transferred = 0;
    // The event has been signalled, so the result is ready and no wait is needed; a failure, as
    // after a cancel, turns to poll-only.
    const bool fetched = GetOverlappedResult(device_, &lineWait_, &transferred, FALSE);
    ResetEvent(lineWaitEvent_.Get());
    if (fetched)
        HandleLineMask(lineMask_);
    else
        EnterPollOnly(); // a result that cannot be fetched would spin
}

void TScComPortEventThread::HandleLineMask(DWORD mask)
{
    // A zero mask, as after SetCommMask(device_, 0) in StopThread, ends line waits for the rest of
    // the run.
    if (mask == 0) {
        EnterPollOnly();
        return;
    }
    state_ = TLineWaitState::Idle;
    // Input waiters are woken before the callback runs.
    if (mask & EV_RXCHAR)
        core_.SignalInput();
    Report(TScCoreEvent::ceLineEvent, mask);
}

void TScComPortEventThread::PollInputQueue()
{
    const COMSTAT status = core_.ComStatus();
    // Only a non-empty queue is reported, with its byte count as the data.
    if (status.cbInQue > 0) {
        core_.SignalInput();
        Report(TScCoreEvent::ceNeedReadData, status.cbInQue);
    }
}

void TScComPortEventThread::AbandonLineWait()
{
    // In Idle or PollOnly no operation is outstanding, so there is nothing to cancel.
    if (state_ == TLineWaitState::Pending)
        CancelAndWait(device_, lineWait_);
}

void TScComPortEventThread::Report(TScCoreEvent kind, uint32_t data)
{
    // Also drops reports when no callback was given.
    if (!reporting_ || !callback_)
        return;
    try {
        // An exception from the callback goes to HandleException instead of ending the thread.
        callback_(&core_, TScCoreEventRecord{kind, data, nullptr});
    } catch (...) {
        HandleException(std::current_exception());
    }
}

// The exception travels to the owner as a report of its own; a failure to deliver that
// report is dropped, so one bad report never stops the thread.
void TScComPortEventThread::HandleException(std::exception_ptr exception)
{
    if (!reporting_ || !callback_)
        return;
    try {
        callback_(&core_, TScCoreEventRecord{TScCoreEvent::ceException, 0, exception});
    } catch (...) {
    }
}

// ---- TScComPortWriteThread

TScComPortWriteThread::TScComPortWriteThread(TScComPortCore& core, uint32_t ringSize)
    : TScComPortCoreThread(core, L"{ScComPortCore} TScComPortWriteThread"),
      purgeRequest_(NewEvent(false)),
      purgeDone_(NewEvent(false)),
      dataAvailable_(NewEvent(false)),
      writeEvent_(NewEvent(true)),
      ring_(ringSize)
{
}

bool TScComPortWriteThread::Enqueue(const void* data, uint32_t count)
{
    // A refused block leaves dataAvailable_ untouched and returns false.
    if (!ring_.Write(data, count))
        return false;
    SetEvent(dataAvailable_.Get());
    return true;
}

bool TScComPortWriteThread::PurgeOutput()
{
    // Reset before the request, so an answer left from an earlier, timed-out purge is not taken
    // for this one.
    ResetEvent(purgeDone_.Get());
    SetEvent(purgeRequest_.Get());
    if (WaitForSingleObject(purgeDone_.Get(), kPurgeAnswerTimeoutMs) != WAIT_OBJECT_0)
        return false;
    // PurgeNow stores purgeResult_ before it sets purgeDone_.
    return purgeResult_;
}

void TScComPortWriteThread::StopThread()
{
    // Purging first drops what is still in the ring and cancels a pending write through
    // AwaitWrite's purge path, so the stop does not wait on the device.
    PurgeOutput();
    TScComPortCoreThread::StopThread();
}

void TScComPortWriteThread::Execute()
{
    SetEvent(core_.startedEvent_.Get());
    // WaitForMultipleObjects reports the lowest signalled index, so a stop wins over a purge, and
    // a purge over data.
    const std::array<HANDLE, 3> handles{StopEvent(), purgeRequest_.Get(), dataAvailable_.Get()};
    while (!Terminated()) {
        // Any other result, a stop or a failed wait, ends the loop.
        const DWORD result = WaitForMultipleObjects(3, handles.data(), FALSE, INFINITE);
        if (result == WAIT_OBJECT_0 + 1)
            PurgeNow();
        else if (result == WAIT_OBJECT_0 + 2)
            WriteNextBlock();
        else
            Terminate();
    }
}

void TScComPortWriteThread::WriteNextBlock()
{
    const uint8_t* block = nullptr;
    DWORD length = 0;
    {
        // Only the pointer and the length are taken under the lock; the device write runs without
        // it.
        TLockGuard guard(core_.outputLock_);
        block = ring_.ReadPointer();
        // Only the contiguous part: a wrapped ring goes out in two passes, the second started by
        // AfterWrite.
        length = ring_.LinearReadCount();
    }
    // A wake that finds the ring empty, as after a purge, writes nothing.
    if (length == 0)
        return;
    FaultPoint("serial-write");
    write_ = {};
    write_.hEvent = writeEvent_.Get();
    ResetEvent(writeEvent_.Get());
    DWORD written = 0;
    // A synchronous completion leaves written as WriteFile set it; any failure other than pending
    // counts as zero bytes.
    if (!WriteFile(device_, block, length, &written, &write_)) {
        written = 0;
        if (GetLastError() == ERROR_IO_PENDING) {
            const TWriteOutcome outcome = AwaitWrite(written);
            // Returns without AfterWrite: a stop leaves the ring as it is, a purge clears it.
            if (outcome == TWriteOutcome::Stopped) {
                Terminate();
                return;
            }
            if (outcome == TWriteOutcome::PurgeRequested) {
                PurgeNow();
                return;
            }
        }
    }
    AfterWrite(written);
}

TScComPortWriteThread::TWriteOutcome TScComPortWriteThread::AwaitWrite(DWORD& written)
{
    const std::array<HANDLE, 3> handles{StopEvent(), purgeRequest_.Get(), writeEvent_.Get()};
    const DWORD result = WaitForMultipleObjects(3, handles.data(), FALSE, INFINITE);
    // A completion whose result cannot be fetched counts as nothing written.
    if (result == WAIT_OBJECT_0 + 2) {
        if (!GetOverlappedResult(device_, &write_, &written, FALSE))
            written = 0;
        return TWriteOutcome::Completed;
    }
    // A stop or purge cancels first, so write_ and the block are no longer in use when the ring is
    // cleared or the thread ends.
    CancelPendingWrite();
    return result == WAIT_OBJECT_0 + 1 ? TWriteOutcome::PurgeRequested : TWriteOutcome::Stopped;
}

void TScComPortWriteThread::CancelPendingWrite()
{
    CancelAndWait(device_, write_);
}

// Whatever went out leaves the ring; the rest is written next, so nothing is sent twice.
void TScComPortWriteThread::AfterWrite(DWORD written)
{
    bool empty = false;
    {
        TLockGuard guard(core_.outputLock_);
        // Removing 0 bytes leaves the ring unchanged, so a failed write is retried with the same
        // data.
        ring_.Remove(written);
        empty = ring_.UsedCount() == 0;
    }
    if (empty) {
        // This is the event the event thread reports as ceOutFree.
        SetEvent(core_.outputEmptyEvent_.Get());
        return;
    }
    if (written == 0)
        WaitForSingleObject(StopEvent(), kFailedWriteRetryMs);
    // Signalling itself keeps the drain going: the rest of a partial write or a wrapped ring goes
    // out on the next pass.
    SetEvent(dataAvailable_.Get());
}

void TScComPortWriteThread::PurgeNow()
{
    {
        TLockGuard guard(core_.outputLock_);
        // Reset together with Clear under the lock, so an old wake does not write cleared data; a
        // later Enqueue signals again.
        ResetEvent(dataAvailable_.Get());
        ring_.Clear();
    }
    // Also clears the device's own output queue; the result is kept for PurgeOutput.
    purgeResult_ = PurgeComm(device_, PURGE_TXABORT | PURGE_TXCLEAR) != FALSE;
    SetEvent(purgeDone_.Get());
}
