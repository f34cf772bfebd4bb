#pragma once
// What the benchmarks share: exports looked up by name as a host does, the clocks they
// measure with, and the frame they send.
#include "Vantel97.h"
#include "conduvex.h"
#include "support/ProcessProbe.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

template <class Function>
Function Bind(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// The performance counter in milliseconds.
inline double NowMs()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct TRate {
    double callsPerSecond = 0;
    double cpuMsPerCall = 0;
};

// Runs `call` for the given time, after a warm-up; zero rates when a call failed.
template <class Call>
TRate Measure(double seconds, Call call)
{
    constexpr int kWarmUpCalls = 20;
    for (int i = 0; i < kWarmUpCalls; ++i) {
        if (!call())
            return {};
    }
    const double cpuStart = ProcessCpuMs();
    const double start = NowMs();
    long calls = 0;
    while (NowMs() - start < seconds * 1000.0) {
        if (!call())
            return {};
        ++calls;
    }
    const double elapsed = NowMs() - start;
    return {static_cast<double>(calls) * 1000.0 / elapsed, (ProcessCpuMs() - cpuStart) / static_cast<double>(calls)};
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// The request frame of instruction 0x31 (read the inputs) to a module, signature 0.
inline std::string ReadInputsFrame(uint8_t address)
{
    constexpr uint8_t kReadInputs = 0x31;
    return BuildVantel97(address, 0, kReadInputs, {});
}

// ciSndGetVantel97 of `request`, then ciRead of the whole answer it announced.
inline bool SendAndReadAnswer(PFN_ciSndGetVantel97 sndGetVantel97, PFN_ciRead read, CI_HANDLE link,
                              const std::string& request, uint32_t timeoutMs)
{
    int32_t answerLength = 0;
    if (sndGetVantel97(link, reinterpret_cast<const uint8_t*>(request.data()), static_cast<int32_t>(request.size()),
                       &answerLength, timeoutMs) != CI_OK ||
        answerLength == 0)
        return false;
    uint8_t answer[64];
    if (answerLength > static_cast<int32_t>(sizeof(answer)))
        return false;
    int32_t length = answerLength;
    return read(link, answer, &length) == CI_OK && length == answerLength;
}
