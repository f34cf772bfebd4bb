/*
 * Plans the threads of one report. It reads the named-thread list once and opens each thread once,
 * and a map of handles keeps those opens for the creation-time search, the state query and the
 * start-address query. PlanThreads first takes the thread created earliest as the main thread. It
 * then lays out the sections: the raising thread and one entry per inner exception, then the main
 * thread (or a frozen subject's thread), then, with listThreads on, every other thread that is not
 * hidden. A thread opened with register access hands that handle on to its trace.
 */
#include "ReportThreads.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "WinHandle.h"
#include "engine/win/ProcessLists.h"
#include "report/ThreadSection.h"
#include "threads/ThreadNames.h"

namespace {

// A thread that cannot be queried keeps both defaults; priority 0 is also what a failed priority
// read gives.
struct TThreadState {
    bool suspended = false;
    int priority = 0;
};

// The handle is shared so that a report thread can keep it after the plan's map is gone.
struct TThreadHandle {
    std::shared_ptr<TWinHandle> handle = std::make_shared<TWinHandle>();
    bool suspendable = false; // opened to suspend as well as to query
    bool traceable = false;   // opened to read the registers too
};

// Each thread of a plan is opened once, for its state, its start and its creation time alike.
using TThreadHandles = std::map<uint32_t, TThreadHandle>;

// Opens the thread only on its first request, trying the widest access first and then narrowing
// it: suspend, registers and query; then suspend and query; then query alone. The two flags record
// which attempt held. A thread opened for query alone has neither flag, and its handle is invalid
// when even that open failed.
const TThreadHandle& HandleOf(TThreadHandles& handles, uint32_t threadId)
{
    // try_emplace leaves an existing entry untouched; added is true only on the first request for
    // this id.
    const auto [held, added] = handles.try_emplace(threadId);
    TThreadHandle& thread = held->second;
    if (added) {
        TWinHandle& handle = *thread.handle;
        handle.Reset(OpenThreadHandle(threadId, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION));
        thread.traceable = handle.Valid();
        if (!thread.traceable)
            handle.Reset(OpenThreadHandle(threadId, THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION));
        thread.suspendable = handle.Valid();
        if (!thread.suspendable)
            handle.Reset(OpenThreadHandle(threadId, THREAD_QUERY_INFORMATION));
    }
    return thread;
}

// The calling thread is not suspended, since it would stop itself, so only its priority is read.
TThreadState StateOf(uint32_t threadId, const TThreadHandle& handle)
{
    if (threadId == GetCurrentThreadId()) {
        const int priority = GetThreadPriority(GetCurrentThread());
        return {false, priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : priority};
    }
    // Without suspend access the state stays at its defaults: not suspended, priority 0.
    if (!handle.suspendable)
        return {};
    const TWinHandle& thread = *handle.handle;
    TThreadState state;
    const int priority = GetThreadPriority(thread.Get());
    state.priority = priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : priority;
    // SuspendThread returns the count before this call. A count of 0 means the thread was running,
    // and 1 or more means it was already suspended. The thread is resumed at once so that its
    // state is left as it was.
    const DWORD count = SuspendThread(thread.Get());
    // A count of -1 means the suspend failed: there is no resume, and suspended stays false.
    if (count != static_cast<DWORD>(-1)) {
        ResumeThread(thread.Get());
        state.suspended = count > 0;
    }
    return state;
}

// ThreadQuerySetWin32StartAddress: the routine given when the thread was created.
constexpr ULONG kThreadStartAddressClass = 9;
using TQueryThread = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

// The named threads' entries, read once for a whole plan: each read holds the list's mutex.
using TThreadEntries = std::map<uint32_t, TThreadEntryInfo>;

UnicodeString NameIn(const TThreadEntries& entries, uint32_t threadId)
{
    const auto entry = entries.find(threadId);
    return entry != entries.end() ? entry->second.name : UnicodeString();
}

// A creator id of 0 counts as unknown. The creator's name is looked up in its own entry, so a
// creator without an entry gives an empty name.
UnicodeString CreatorNameIn(const TThreadEntries& entries, uint32_t threadId)
{
    const auto entry = entries.find(threadId);
    return entry != entries.end() && entry->second.creatorThreadId != 0 ? NameIn(entries, entry->second.creatorThreadId)
                                                                         : UnicodeString();
}

// The routine the thread list recorded, else the one the system keeps (thread opened to query).
uintptr_t StartAddressOf(HANDLE thread, const void* recorded)
{
    // The routine recorded in the thread list wins. The system query needs the query access of the
    // handle, and it gives 0 when the function is missing, the handle is null or the status is
    // nonzero.
    if (recorded)
        return reinterpret_cast<uintptr_t>(recorded);
    const auto query = reinterpret_cast<TQueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    if (!query || !thread || query(thread, kThreadStartAddressClass, &start, sizeof start, nullptr) != 0)
        return 0;
    return reinterpret_cast<uintptr_t>(start);
}

// What a plan reads of the process's threads, each read once.
struct TThreadFacts {
    TThreadEntries entries;
    TThreadHandles handles;
};

// Goes through HandleOf, so a thread already opened by MainThreadId is not opened again. The
// handle is passed to the report thread only when it can read registers; otherwise the trace opens
// the thread itself.
TReportThread Describe(uint32_t threadId, int innerLevel, TThreadFacts& facts)
{
    TReportThread thread;
    thread.threadId = threadId;
    thread.innerLevel = innerLevel;
    const TThreadHandle& handle = HandleOf(facts.handles, threadId);
    const TThreadState state = StateOf(threadId, handle);
    thread.title =
        ThreadSectionTitle({NameIn(facts.entries, threadId), threadId, innerLevel, state.suspended, state.priority});
    thread.creatorName = CreatorNameIn(facts.entries, threadId);
    const auto entry = facts.entries.find(threadId);
    thread.startAddress =
        StartAddressOf(handle.handle->Get(), entry != facts.entries.end() ? entry->second.startAddress : nullptr);
    if (handle.traceable)
        thread.handle = handle.handle;
    return thread;
}

// Joins the two halves of the FILETIME into one 64-bit count. A failed read gives UINT64_MAX, so
// such a thread loses to any thread whose time could be read.
uint64_t CreationTime(HANDLE thread)
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!thread || !GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return UINT64_MAX;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The thread of the list that was started first.
uint32_t MainThreadId(const std::vector<uint32_t>& threadIds, TThreadHandles& handles)
{
    uint32_t main = 0;
    uint64_t earliest = UINT64_MAX;
    for (const uint32_t threadId : threadIds) {
        const uint64_t created = CreationTime(HandleOf(handles, threadId).handle->Get());
        // main == 0 takes the first thread even when its time is unknown. On equal times the
        // thread enumerated first stays, and an empty list gives 0.
        if (main == 0 || created < earliest) {
            main = threadId;
            earliest = created;
        }
    }
    return main;
}

} // namespace

UnicodeString CreatorNameOf(uint32_t threadId)
{
    return CreatorNameIn(GetThreadEntries(), threadId);
}

std::vector<TReportThread> PlanThreads(const TReportSubject& subject)
{
    std::vector<TReportThread> threads;
    const std::vector<uint32_t> threadIds = EnumerateThreads();
    TThreadFacts facts{GetThreadEntries(), {}};
    const uint32_t mainThread = MainThreadId(threadIds, facts.handles);
    // A subject counts as an exception only with a raising thread and neither frozen nor a process
    // trace. Only then are the raising thread and its inner exceptions described, with inner
    // levels 1, 2 and so on in the subject's order.
    const bool exception = !subject.frozen && !subject.processTrace && subject.crashedThreadId != 0;
    if (exception) {
        TReportThread crashed = Describe(subject.crashedThreadId, 0, facts);
        crashed.exceptionThread = true;
        threads.push_back(crashed);
        for (size_t i = 0; i < subject.innerExceptions.size(); ++i) {
            const TInnerExceptionFacts& inner = subject.innerExceptions[i];
            TReportThread entry = Describe(inner.threadId, static_cast<int>(i + 1), facts);
            entry.innerClass = inner.className;
            entry.innerMessage = inner.message;
            threads.push_back(entry);
        }
    }
    // The main thread is added unless it already leads as the raising thread. For example, a raise
    // on thread 7 with main thread 3 gives [7, inners…, 3], while a raise on 3 gives [3, inners…].
    // A frozen subject with a known thread puts that thread in this slot instead.
    if (!exception || subject.crashedThreadId != mainThread)
        threads.push_back(
            Describe(subject.frozen && subject.crashedThreadId ? subject.crashedThreadId : mainThread, 0, facts));
    // The plan is cut after the leading run of the first thread's entries: [7, 7, 9, 3] keeps [7,
    // 7]. There is always a front, since the steps above always add at least one entry.
    if (!subject.options.listThreads) {
        const uint32_t first = threads.front().threadId;
        threads.erase(std::find_if(threads.begin(), threads.end(),
                                   [first](const TReportThread& thread) { return thread.threadId != first; }),
                      threads.end());
        return threads;
    }
    // The remaining threads are appended in enumeration order, skipping those already planned and
    // the hidden ones.
    for (const uint32_t threadId : threadIds) {
        const bool listed = std::any_of(threads.begin(), threads.end(),
                                        [threadId](const TReportThread& thread) { return thread.threadId == threadId; });
        const bool hidden = std::find(subject.hiddenThreads.begin(), subject.hiddenThreads.end(), threadId) !=
                            subject.hiddenThreads.end();
        if (!listed && !hidden)
            threads.push_back(Describe(threadId, 0, facts));
    }
    return threads;
}
