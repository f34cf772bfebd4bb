/*
 * Measures the test process through Win32: open handles by probing handle values, thread ids from
 * a Toolhelp snapshot, threads added since an earlier list, and processor time as kernel plus user
 * milliseconds.
 */
#include "ProcessProbe.h"

#include "WinHandle.h"

#include <tlhelp32.h>

#include <set>

namespace {

// The system hands out the lowest free handle values, so a test process stays far below.
constexpr uintptr_t kHighestProbedHandle = 0x4000;

// FILETIME counts 100 ns units, 10000 per millisecond; kernel 20,000,000 plus user 5,000,000 gives
// 2500 ms.
double Milliseconds(const FILETIME& kernel, const FILETIME& user)
{
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

} // namespace

size_t OpenHandleCount()
{
    size_t count = 0;
    // Handle values are multiples of 4 from 4 up to 0x3FFC, 4095 probes in all;
    // GetHandleInformation succeeds only for an open one.
    for (uintptr_t value = 4; value < kHighestProbedHandle; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

std::vector<DWORD> ThreadIdsOfProcess()
{
    std::vector<DWORD> ids;
    TWinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // If the snapshot fails, Thread32First fails too and the list comes back empty.
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        // The snapshot lists every thread in the system, so only this process's threads are kept.
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(entry.th32ThreadID);
    }
    return ids;
}

int ThreadsLeft(const std::vector<DWORD>& before, const std::vector<DWORD>& opened)
{
    const std::set<DWORD> earlier(before.begin(), before.end());
    const std::vector<DWORD> running = ThreadIdsOfProcess();
    const std::set<DWORD> now(running.begin(), running.end());
    int left = 0;
    for (const DWORD thread : opened)
        left += now.count(thread) && !earlier.count(thread) ? 1 : 0;
    return left;
}

double ThreadCpuMs(DWORD threadId)
{
    TWinHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
    FILETIME creation, exit, kernel, user;
    // A thread that has ended or cannot be opened yields 0.
    if (!thread || !GetThreadTimes(thread.Get(), &creation, &exit, &kernel, &user))
        return 0;
    return Milliseconds(kernel, user);
}

double ProcessCpuMs()
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return 0;
    return Milliseconds(kernel, user);
}
