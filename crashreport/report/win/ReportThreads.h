#pragma once
// The threads of a report, one section each, in section order: the thread that raised and the
// threads of the inner exceptions, the main thread, then every other thread of the process.
#include <cstdint>
#include <memory>
#include <vector>

#include "ReportSubject.h"
#include "WinHandle.h"

struct TReportThread {
    uint32_t threadId = 0;
    UnicodeString title;
    bool exceptionThread = false; // traced from the exception's registers
    int innerLevel = 0;           // 1-based position of its inner exception; 0 for none
    UnicodeString innerClass;
    UnicodeString innerMessage;
    UnicodeString creatorName; // the thread that started it, when known
    uintptr_t startAddress = 0; // the routine it started with; 0 when unknown
    // What the stack trace is told besides the registers: the exception address is taken as
    // given (not as the return address of a raising call), every candidate is listed, and the
    // values to test instead of the stack (see TStackTraceOptions).
    bool notAfterRaisingCall = false;
    bool dumpAllCandidates = false;
    AnsiString explicitCandidates;
    // The plan's own handle of the thread when it could suspend it and read its registers, so
    // that its trace need not open it again; empty otherwise.
    std::shared_ptr<const TWinHandle> handle;
};

// The name of the thread that started this one; empty when unknown.
UnicodeString CreatorNameOf(uint32_t threadId);

// With ListThreads off only the thread that raised (and its inner exceptions' entries of the
// same thread) are reported: every announced section is also calculated.
std::vector<TReportThread> PlanThreads(const TReportSubject& subject);
