/*
 * Tests the capture that turns hardware faults into C++ exceptions and fills a per-thread raise
 * record. It also covers how the capture treats the thread-naming exception code, and
 * ReportCaughtSystemException at an export's catch-all frame. The suite installs the capture once,
 * after opening the thread-name buffer, then appends a vectored handler that continues after the
 * foreign and naming codes. TearDownTestSuite undoes these steps in reverse order. Each test's
 * TearDown clears the thread's raise record, so a record left by one test is not seen in the next.
 */
#include "capture/win/SystemExceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "FaultingCode.h"
#include "RecordingSink.h"
#include "capture/win/ExportFaultReport.h"
#include "capture/win/RaiseRecord.h"
#include "text/ZelException.h"
#include "threads/ThreadNameBuffer.h"
#include "threads/ThreadNames.h"

namespace {

constexpr DWORD kForeignCode = 0xC0001234;
// This is the exception code of the well-known Windows thread-naming convention. Its four
// parameters are type 0x1000, a pointer to the name, a thread id (where -1 means the raising
// thread) and flags of 0.
constexpr DWORD kThreadNameException = 0x406D1388;

// Stands for a caller that handles what it raises itself: continues after the two codes the
// tests raise, behind the capture's handler.
LONG CALLBACK ContinueAfterRaisedCodes(EXCEPTION_POINTERS* pointers)
{
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    // Returning EXCEPTION_CONTINUE_EXECUTION resumes after the RaiseException call, so the tests'
    // raises return normally. Every other code goes on to the next handler.
    return code == kForeignCode || code == kThreadNameException ? EXCEPTION_CONTINUE_EXECUTION
                                                                : EXCEPTION_CONTINUE_SEARCH;
}

AnsiString Hex(const void* address)
{
    char text[32];
    // The address is padded to two uppercase hex digits per pointer byte, which is 16 digits on
    // 64-bit and 8 on 32-bit, as the capture's messages show.
    snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * sizeof(void*)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

AnsiString ProgramName()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path);
    // When the path has no separator, find_last_of returns npos, and npos + 1 wraps to 0, so the
    // whole path is kept.
    return full.substr(full.find_last_of("\\/") + 1);
}

bool Near(const void* address, const void* routine)
{
    // The subtraction is unsigned, so an address below the routine wraps to a huge value. Only
    // addresses 0 to 63 bytes past the routine's start count as near.
    const auto distance = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(routine);
    return distance < 64;
}

class SystemExceptionsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Any result except Failed is accepted, including a buffer that is already open.
        ASSERT_NE(ThreadNameBuffer().Open(), TBufferOpen::Failed);
        InstallSystemExceptionCapture();
        // A first argument of 0 appends the handler at the end of the vectored list, so handlers
        // added earlier see each exception before it does.
        catcher = AddVectoredExceptionHandler(0, ContinueAfterRaisedCodes);
    }
    static void TearDownTestSuite()
    {
        RemoveVectoredExceptionHandler(catcher);
        RemoveSystemExceptionCapture();
        ThreadNameBuffer().Close();
    }
    void TearDown() override { ClearRaiseRecord(); }

    static void* catcher;
};

void* SystemExceptionsTest::catcher = nullptr;

TEST_F(SystemExceptionsTest, AReadOfAddressZeroBecomesAnAccessViolationObject)
{
    try {
        ReadThrough(nullptr);
        FAIL() << "the read did not fault";
    } catch (const EExternalException& error) {
        const TRaiseRecord& record = ThisThreadRaiseRecord();
        // The record's object is the address of the very exception this catch received, which ties
        // the record to this throw.
        EXPECT_EQ(record.object, &error);
        EXPECT_TRUE(record.external);
        // The fault lies within the first 64 bytes of ReadThrough.
        EXPECT_TRUE(Near(record.address, reinterpret_cast<const void*>(&ReadThrough)));
        ASSERT_NE(record.context, nullptr);
        // For example, on 64-bit the message ends "Read of address 0000000000000000".
        EXPECT_EQ(error.what(), "Access violation at address " + Hex(record.address) + " in module '" + ProgramName() +
                                    "'. Read of address " + Hex(nullptr));
    }
}

TEST_F(SystemExceptionsTest, WritesAndDivisionsByZeroCarryTheirTexts)
{
    try {
        WriteThrough(reinterpret_cast<volatile int*>(0x10), 1);
        FAIL() << "the write did not fault";
    } catch (const EExternal& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("'. Write of address " + Hex(reinterpret_cast<const void*>(0x10))), std::string::npos)
            << text;
    }
    try {
        Divide(1, 0);
        FAIL() << "the division did not fault";
    } catch (const ZelException& error) {
        EXPECT_STREQ(error.what(), "Division by zero");
        EXPECT_TRUE(Near(ThisThreadRaiseRecord().address, reinterpret_cast<const void*>(&Divide)));
    }
    // The thread goes on normally afterwards.
    int value = 5;
    // After two converted faults, a valid read through the same routine still returns the stored
    // value.
    EXPECT_EQ(ReadThrough(&value), 5);
}

TEST_F(SystemExceptionsTest, AFaultUnwindsThroughItsFunctionsFrameRunningItsCleanups)
{
    int cleanups = 0;
    // Each fault's unwind must run ReadInFrame's cleanup exactly once, so after three rounds the
    // count is 3. A skipped or doubled cleanup changes the count.
    for (int round = 0; round < 3; ++round) {
        try {
            ReadInFrame(nullptr, cleanups);
            FAIL() << "the read did not fault";
        } catch (const EExternalException& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Access violation at address ", 0), 0u);
        }
    }
    EXPECT_EQ(cleanups, 3);
}

TEST_F(SystemExceptionsTest, ExceptionsOutsideTheLibrarysImageAreLeftAlone)
{
    bool thrown = false;
    try {
        // The capture leaves this exception alone, so the appended handler continues it, and no
        // C++ exception reaches the catch.
        RaiseException(kForeignCode, 0, 0, nullptr); // raised inside a system module
    } catch (...) {
        thrown = true;
    }
    EXPECT_FALSE(thrown);
}

// A thread of this process held suspended, so that it is alive while it is named: the name of an
// ended thread may go with the list's next change. Runs to its end when the scope ends.
class TSuspendedThread {
public:
    // Created suspended so that the thread exists, with an id, while the test names it. The
    // destructor then lets it run and end.
    TSuspendedThread() : handle_(CreateThread(nullptr, 0, ReturnAtOnce, nullptr, CREATE_SUSPENDED, &id_)) {}
    ~TSuspendedThread()
    {
        // When CreateThread failed, handle_ is null and there is no thread to resume.
        if (!handle_)
            return;
        ResumeThread(handle_);
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
    }
    TSuspendedThread(const TSuspendedThread&) = delete;
    TSuspendedThread& operator=(const TSuspendedThread&) = delete;
    DWORD Id() const { return id_; }

private:
    static DWORD WINAPI ReturnAtOnce(void*) { return 0; }
    // id_ is declared before handle_, so it is zeroed first and then written by CreateThread in
    // handle_'s initializer. In the other order, the zeroing would overwrite the thread's id.
    DWORD id_ = 0;
    HANDLE handle_;
};

// Fills the record the naming convention expects: four parameters holding type, name pointer,
// thread id and flags.
EXCEPTION_RECORD NamingRecord(ULONG_PTR type, const char* name, DWORD thread, ULONG_PTR flags)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = kThreadNameException;
    record.NumberParameters = 4;
    record.ExceptionInformation[0] = type;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(name);
    record.ExceptionInformation[2] = thread;
    record.ExceptionInformation[3] = flags;
    return record;
}

TEST_F(SystemExceptionsTest, TheThreadNamingConventionNamesTheGivenOrTheRaisingThread)
{
    const DWORD self = GetCurrentThreadId();
    // Thread id -1 names the thread the record is handled on, which here is the current one.
    EXPECT_TRUE(NameThreadFromRecord(NamingRecord(0x1000, "named by the host", static_cast<DWORD>(-1), 0)));
    ASSERT_TRUE(GetThreadEntry(self));
    EXPECT_EQ(GetThreadEntry(self)->name, u"named by the host");
    const TSuspendedThread otherThread;
    const DWORD other = otherThread.Id();
    ASSERT_NE(other, 0u);
    EXPECT_TRUE(NameThreadFromRecord(NamingRecord(0x1000, "for another", other, 0)));
    ASSERT_TRUE(GetThreadEntry(other));
    EXPECT_EQ(GetThreadEntry(other)->name, u"for another");
    // Another type or nonzero flags are no naming.
    EXPECT_FALSE(NameThreadFromRecord(NamingRecord(0x1001, "other type", static_cast<DWORD>(-1), 0)));
    EXPECT_FALSE(NameThreadFromRecord(NamingRecord(0x1000, "flagged", static_cast<DWORD>(-1), 1)));
    EXPECT_EQ(GetThreadEntry(self)->name, u"named by the host");
    // Clears both entries so these names do not appear in later tests.
    SetThreadEntry(self, nullptr, {}, 0, nullptr, {});
    SetThreadEntry(other, nullptr, {}, 0, nullptr, {});
}

TEST_F(SystemExceptionsTest, ARaisedThreadNamingExceptionIsNeitherReportedNorThrown)
{
    TRecordingSink sink;
    const char name[] = "raised name";
    const ULONG_PTR arguments[] = {0x1000, reinterpret_cast<ULONG_PTR>(name), static_cast<ULONG_PTR>(-1), 0};
    bool thrown = false;
    try {
        // This naming exception is raised for real, passes through the capture's handler and is
        // continued by the appended handler.
        RaiseException(kThreadNameException, 0, 4, arguments);
    } catch (...) {
        thrown = true;
    }
    EXPECT_FALSE(thrown);
    EXPECT_TRUE(sink.Recorded().empty());
    // No exception object was recorded for this thread.
    EXPECT_EQ(ThisThreadRaiseRecord().object, nullptr);
    SetThreadEntry(GetCurrentThreadId(), nullptr, {}, 0, nullptr, {});
}

} // namespace

namespace {

// An export's frame catches everything: only a converted fault is reported from there, with its
// record and registers, and the frame goes on with its own handling.
TEST_F(SystemExceptionsTest, ABoundaryReportsTheFaultsItCatchesButNotOtherExceptions)
{
    TRecordingSink sink;
    try {
        throw std::runtime_error("the library's own error");
    } catch (...) {
        // Called inside catch(...); the call itself tells a converted fault from any other
        // exception.
        ReportCaughtSystemException();
    }
    EXPECT_TRUE(sink.Recorded().empty()) << "an error of the library is no crash";

    try {
        WriteThrough(reinterpret_cast<volatile int*>(0x10), 1);
    } catch (...) {
        ReportCaughtSystemException();
    }
    const auto recorded = sink.Recorded();
    ASSERT_EQ(recorded.size(), 1u);
    const TCaughtException& caught = recorded[0].caught;
    EXPECT_EQ(caught.source, TCaptureSource::SystemException);
    // A converted fault reported from an export's frame allows the caller to continue.
    EXPECT_TRUE(caught.continueAllowed);
    EXPECT_EQ(caught.className, "EExternalException");
    EXPECT_NE(caught.message.find("Write of address"), std::string::npos) << caught.message;
    EXPECT_TRUE(recorded[0].hadContext);
    // faultCode is the system exception code of the original fault, not of the C++ exception.
    EXPECT_EQ(recorded[0].faultCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

} // namespace
