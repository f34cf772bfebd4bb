// Guarded work: faults that nothing inside the work handles come back as failures with their
// record, after every vectored handler and every handler inside the work had its turn; what they
// handle never reaches the guard; C++ exceptions pass; nested guards each take their own; the
// kept stack holds the faulting frames; the thread runs on as before, whatever its registers held.
#include <gtest/gtest.h>

#include "faultguard/FaultStack.h"
#include "faultguard/FrameGuard.h"
#include "support/EdgePages.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

struct TFaultCase {
    const char* name;
    void (*work)(char* edge);
    ULONG_PTR accessKind; // 0 read, 1 write
};

const TFaultCase kFaultCases[] = {
    {"own read", [](char* edge) { static_cast<void>(*static_cast<volatile char*>(edge)); }, 0},
    {"own write", [](char* edge) { *static_cast<volatile char*>(edge) = 1; }, 1},
    {"runtime length across the edge",
     [](char* edge) {
         std::memset(edge - 16, 'x', 16);
         volatile size_t length = std::strlen(edge - 16);
         static_cast<void>(length);
     },
     0},
    {"runtime copy across the edge",
     [](char* edge) {
         static char source[64];
         std::memcpy(static_cast<void*>(edge - 16), source, sizeof source);
     },
     1},
};

// A host's vectored handler that only looks.
volatile LONG faultsSeen = 0;

LONG CALLBACK CountFault(EXCEPTION_POINTERS* pointers)
{
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        InterlockedIncrement(&faultsSeen);
    return EXCEPTION_CONTINUE_SEARCH;
}

class TLookingHandler {
public:
    TLookingHandler() : handler_(AddVectoredExceptionHandler(0, CountFault)) { faultsSeen = 0; }
    ~TLookingHandler() { RemoveVectoredExceptionHandler(handler_); }
    TLookingHandler(const TLookingHandler&) = delete;
    TLookingHandler& operator=(const TLookingHandler&) = delete;

private:
    void* handler_;
};

TEST(FrameGuardTest, AFaultThatNothingHandlesComesBackWithItsRecordAfterTheHostsHandlersLooked)
{
    const TEdgePages pages;
    const TLookingHandler looking;
    for (const TFaultCase& test : kFaultCases) {
        SCOPED_TRACE(test.name);
        const LONG seenBefore = faultsSeen;
        TGuardedFault fault;
        ASSERT_FALSE(RunGuardedCall([&] { test.work(pages.Edge()); }, fault));
        EXPECT_EQ(faultsSeen, seenBefore + 1);
        EXPECT_EQ(fault.record.ExceptionCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
        ASSERT_GE(fault.record.NumberParameters, 2u);
        EXPECT_EQ(fault.record.ExceptionInformation[0], test.accessKind);
        // A copy may begin at either end.
        EXPECT_TRUE(pages.InNoAccessPage(fault.record.ExceptionInformation[1]));
        const std::string message = FaultMessage(fault.record);
        EXPECT_EQ(message.rfind("Access violation at address ", 0), 0u) << message;
        EXPECT_NE(message.find(test.accessKind ? ". Write of address " : ". Read of address "), std::string::npos)
            << message;
    }
    int ran = 0;
    TGuardedFault fault;
    EXPECT_TRUE(RunGuardedCall([&] { ++ran; }, fault));
    EXPECT_EQ(ran, 1);
}

// Work that handles its own faults: the system's probes catch theirs inside themselves.
TEST(FrameGuardTest, WhatTheWorkHandlesItselfNeverReachesTheGuardAndAnExceptionPassesIt)
{
    const TEdgePages pages;
    TGuardedFault fault;
    BOOL unreadable = FALSE;
    BOOL unwritable = FALSE;
    bool finished = false;
    EXPECT_TRUE(RunGuardedCall(
        [&] {
            unreadable = IsBadReadPtr(pages.Edge(), 4);
            unwritable = IsBadWritePtr(reinterpret_cast<void*>(8), 4);
            finished = true;
        },
        fault));
    EXPECT_TRUE(unreadable);
    EXPECT_TRUE(unwritable);
    EXPECT_TRUE(finished);
    EXPECT_THROW(RunGuardedCall([] { throw std::runtime_error("the work's own"); }, fault), std::runtime_error);
    // The guard that the exception left is gone from the thread's handling.
    EXPECT_FALSE(RunGuardedCall([&] { *static_cast<volatile char*>(pages.Edge()) = 1; }, fault));
}

TEST(FrameGuardTest, NestedGuardsEachTakeTheirOwnFaultAndTheFaultingFramesAreKept)
{
    const TEdgePages pages;
    struct TNested {
        char* edge;
        bool innerFaulted = false;
        bool outerFinished = false;
    } nested{pages.Edge()};
    TGuardedFault outer;
    EXPECT_TRUE(RunGuardedCall(
        [&] {
            TGuardedFault inner;
            nested.innerFaulted = !RunGuardedCall([&] { *static_cast<volatile char*>(nested.edge) = 1; }, inner);
            nested.outerFinished = true;
        },
        outer));
    EXPECT_TRUE(nested.innerFaulted);
    EXPECT_TRUE(nested.outerFinished);

    // A mark on the faulting work's stack is back where it lay once the kept stack is restored.
    constexpr uint32_t kMark = 0x5EA1AB1E;
    volatile uint32_t* markAt = nullptr;
    TGuardedFault fault;
    ASSERT_FALSE(RunGuardedCall(
        [&] {
            volatile uint32_t mark = kMark;
            markAt = &mark;
            static_cast<void>(*static_cast<volatile char*>(pages.Edge()));
        },
        fault));
    const uint32_t restored = ReportOverFaultStack([&] { return *markAt; });
    EXPECT_EQ(restored, kMark);
}

#if defined(__i386__)
// Enters the guard with the frame-pointer register holding no address, as code compiled
// without frame pointers may leave it.
extern "C" int CallWithNullFramePointer(int (*routine)(char*), char* argument) __asm__("call_with_null_ebp");
asm(".text\n"
    "call_with_null_ebp:\n"
    "    pushl %ebp\n"
    "    pushl 12(%esp)\n"
    "    movl 12(%esp), %eax\n"
    "    xorl %ebp, %ebp\n"
    "    call *%eax\n"
    "    addl $4, %esp\n"
    "    popl %ebp\n"
    "    ret\n");

__attribute__((noinline, optimize("omit-frame-pointer"))) int FaultUnderGuard(char* edge)
{
    TGuardedFault fault;
    const bool completed = RunGuardedCall([edge] { *static_cast<volatile char*>(edge) = 1; }, fault);
    return completed ? 1 : fault.record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ? 0 : 2;
}

TEST(FrameGuardTest, TheGuardNeedsNoFramePointer)
{
    const TEdgePages pages;
    EXPECT_EQ(CallWithNullFramePointer(FaultUnderGuard, pages.Edge()), 0);
}
#endif

} // namespace
