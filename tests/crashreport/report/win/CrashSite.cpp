/*
 * Puts threads into known states for report tests. TCrash calls a crash site from a separate DLL
 * on its own thread under RunUnderFaultGuard, catches the access violation in a vectored handler,
 * copies the context and fault address, and signals faulted_. It then holds the faulting thread
 * inside the handler until the destructor sets release_. TWaitingThreads starts named threads,
 * each blocked several calls deep on a shared event, and its constructor returns once every thread
 * has reported ready. Capture finds the live TCrash through current, which each constructor
 * overwrites and the destructor clears.
 */
#include "CrashSite.h"

#include "FaultGuard.h"
#include "threads/ThreadNames.h"

namespace {

TCrash* current = nullptr;

bool IsAccessViolation(DWORD code)
{
    return code == EXCEPTION_ACCESS_VIOLATION;
}

using TSite = void (*)(void*);

TSite SiteOf(TCrashSite site)
{
    static const HMODULE sites = LoadLibraryW(L"crashreport_report_sites.dll");
    // The array is indexed by the TCrashSite value, so the enum order must match these three
    // names.
    constexpr const char* kNames[] = {"CrashSiteA", "CrashSiteB", "CrashSiteRaising"};
    return reinterpret_cast<TSite>(
        reinterpret_cast<void*>(GetProcAddress(sites, kNames[static_cast<size_t>(site)])));
}

// Recurses depth times before blocking. noinline and the empty asm after the call leave work after
// the recursion, so each level stays a separate stack frame.
__attribute__((noinline)) void Wait(HANDLE release, int depth)
{
    if (depth > 0)
        Wait(release, depth - 1);
    else
        WaitForSingleObject(release, INFINITE);
    asm volatile("" ::: "memory");
}

} // namespace

TCrash::TCrash(TCrashSite site, const UnicodeString& name)
    : faulted_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // The fault guard's handler comes first into the list; this one is put before it.
    char probe = 0;
    CopyUnderFaultGuard(&probe, &probe, 1);
    // current must be set before the crash thread starts, because Capture reads it on that thread.
    current = this;
    handler_ = AddVectoredExceptionHandler(1, Capture);
    thread_ = std::thread([this, site, name] { Run(site, name); });
    // Waits up to 10 s, either for the fault to be captured or for Run to report a missing site.
    WaitForSingleObject(faulted_, 10000);
}

TCrash::~TCrash()
{
    // Releasing first lets Capture return, so the search goes on to the fault guard and Run can
    // end. Only then can the join finish and the handler be removed.
    SetEvent(release_);
    thread_.join();
    RemoveVectoredExceptionHandler(handler_);
    current = nullptr;
    CloseHandle(faulted_);
    CloseHandle(release_);
}

void TCrash::Run(TCrashSite site, const UnicodeString& name)
{
    threadId_ = GetCurrentThreadId();
    if (!name.empty())
        NameThread(threadId_, name);
    // Without a site function, faulted_ is set at once so the constructor does not wait; captured_
    // stays false.
    if (const TSite crash = SiteOf(site))
        RunUnderFaultGuard(IsAccessViolation, crash, nullptr);
    else
        SetEvent(faulted_);
    NameThread(threadId_, u"");
}

LONG CALLBACK TCrash::Capture(EXCEPTION_POINTERS* pointers)
{
    TCrash* crash = current;
    // Takes only an access violation on the crash thread. The probe copy and faults on other
    // threads pass through.
    if (!crash || GetCurrentThreadId() != crash->threadId_ ||
        pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    crash->context_ = *pointers->ContextRecord;
    crash->address_ = reinterpret_cast<uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
    crash->captured_ = true;
    SetEvent(crash->faulted_);
    // Holds the faulting thread here, its context still in place, until the destructor sets
    // release_.
    WaitForSingleObject(crash->release_, INFINITE);
    return EXCEPTION_CONTINUE_SEARCH;
}

TWaitingThreads::TWaitingThreads(std::initializer_list<UnicodeString> names)
    : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), ready_(CreateSemaphoreW(nullptr, 0, 100, nullptr))
{
    // ids_ is sized before any thread starts, so each thread writes only its own slot and nothing
    // reallocates.
    ids_.resize(names.size());
    size_t index = 0;
    for (const UnicodeString& name : names) {
        threads_.emplace_back([this, name, index] {
            ids_[index] = GetCurrentThreadId();
            if (!name.empty())
                NameThread(ids_[index], name);
            ReleaseSemaphore(ready_, 1, nullptr);
            // A depth of 3 + index gives each thread a different number of frames.
            Wait(release_, 3 + static_cast<int>(index));
            NameThread(ids_[index], u"");
        });
        ++index;
    }
    // Each thread releases the semaphore once, so taking it once per name, up to 10 s each, means
    // every id has been set.
    for (size_t i = 0; i < names.size(); ++i)
        WaitForSingleObject(ready_, 10000);
}

TWaitingThreads::~TWaitingThreads()
{
    SetEvent(release_);
    for (std::thread& thread : threads_)
        thread.join();
    CloseHandle(release_);
    CloseHandle(ready_);
}
