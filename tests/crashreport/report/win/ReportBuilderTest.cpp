/*
 * Tests the report builder against real crashes: a TCrash faults a thread at a chosen site and
 * keeps it parked, CrashSubject turns what it captured into a TReportSubject, and CheckedReport
 * builds the report, renders it to text and parses it back so each assertion sees what a saved
 * report would show. The suite fixture opens the thread-name buffer once and names the test thread
 * "main", which every thread-section expectation relies on. TWaitingThreads adds named threads
 * that stay blocked while a report is built. Tests that need one thread section turn listThreads
 * off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <stdexcept>

#include "CrashSite.h"
#include "ReportBuilder.h"
#include "ReportChecker.h"
#include "WinHandle.h"
#include "report/HexText.h"
#include "report/ReportText.h"
#include "threads/ThreadNameBuffer.h"
#include "threads/ThreadNames.h"
#include "text/Utf.h"

namespace {

// HexDigits at width 8, converted to UTF-8 so it can be compared with the checked report's
// std::string lines.
std::string Hex8(uint64_t value)
{
    return WideToUTF8(HexDigits(value, 8));
}

// Builds a thread section title the way the report writes it, e.g. "main" and thread id 420 give
// "main ($1a4)"; width 1 leaves the digits unpadded.
std::string ThreadTitle(const std::string& name, uint32_t threadId)
{
    return name + " ($" + WideToUTF8(HexDigits(threadId, 1)) + ")";
}

// The message holds a CR LF and a double space, which the header test expects to come out as
// "Access violation at address"; the time is filled in because the header prints it.
TReportSubject CrashSubject(const TCrash& crash)
{
    TReportSubject subject;
    subject.crashedThreadId = crash.ThreadId();
    subject.exceptAddress = crash.Address();
    subject.context = crash.Context();
    subject.exceptClass = u"EAccessViolation";
    subject.exceptMessage = u"Access violation\r\nat  address";
    GetLocalTime(&subject.exceptTime);
    return subject;
}

TCheckedReport CheckedReport(const TReportSubject& subject)
{
    return CheckReport(ReportText(BuildReport(subject)));
}

// Matches by prefix, because titles carry suffixes such as ": <suspended>". Returns
// sections.size() when nothing matches, so callers assert the index is below the size before using
// it.
size_t SectionIndex(const TCheckedReport& report, const std::string& titleStart)
{
    for (size_t i = 0; i < report.sections.size(); ++i) {
        if (report.sections[i].title.rfind(titleStart, 0) == 0)
            return i;
    }
    return report.sections.size();
}

class ReportBuilder : public testing::Test {
protected:
    // Runs once for the whole suite; if the buffer fails to open, no thread in the report could
    // carry a name.
    static void SetUpTestSuite()
    {
        ASSERT_NE(ThreadNameBuffer().Open(), TBufferOpen::Failed);
        NameThread(GetCurrentThreadId(), u"main");
    }
    static void TearDownTestSuite() { ThreadNameBuffer().Close(); }
};

} // namespace

TEST_F(ReportBuilder, HeaderFieldsComeInTheirOrderPaddedToOneWidth)
{
    const TCrash crash(TCrashSite::A, u"crasher");
    ASSERT_TRUE(crash.Captured());
    const TCheckedReport report = CheckedReport(CrashSubject(crash));
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    const std::vector<std::string> order = {"date/time", "computer name", "user name", "operating system",
                                            "system up time", "program up time", "physical memory", "process id",
                                            "allocated memory", "largest free block", "command line", "executable",
                                            "current module", "exec. date/time", "compiled with", "zelExcept version",
                                            "callstack crc", "exception number", "exception class",
                                            "exception message"};
    // Walks the header as a subsequence of the expected order: at moves on only when the next
    // expected name turns up. Extra fields may lie between, but a missing or swapped field stops
    // at short of order.size().
    size_t at = 0;
    for (const auto& [name, value] : report.header) {
        if (at < order.size() && name == order[at])
            ++at;
    }
    EXPECT_EQ(order.size(), at) << "missing or out of order: " << (at < order.size() ? order[at] : "");
    EXPECT_EQ("EAccessViolation", report.Field("exception class"));
    EXPECT_EQ("Access violation at address", report.Field("exception message"));
    // The report writes the process id without leading zeros, e.g. id 500 gives Hex8 "000001f4",
    // erasing up to the first non-zero digit leaves "1f4", and the expected value is "$1f4".
    EXPECT_EQ("$" + std::string(Hex8(GetCurrentProcessId())).erase(0, Hex8(GetCurrentProcessId()).find_first_not_of('0')),
              report.Field("process id"));
    EXPECT_TRUE(std::regex_match(*report.Field("date/time"),
                                 std::regex(R"(\d{4}-\d\d-\d\d, \d\d:\d\d:\d\d, \d+ms)")));
}

TEST_F(ReportBuilder, ExceptionNumbersCountUpAndAMessageLikeTheClassIsLeftOut)
{
    const TCrash crash(TCrashSite::A, u"crasher");
    TReportSubject subject = CrashSubject(crash);
    subject.options.listThreads = false;
    // A message equal to the class name is expected to be dropped from the header.
    subject.exceptMessage = subject.exceptClass;
    const TCheckedReport first = CheckedReport(subject);
    const TCheckedReport second = CheckedReport(subject);
    EXPECT_EQ(std::nullopt, first.Field("exception message"));
    // The builder keeps a count across builds in one process, so the second build of the same
    // subject is numbered one higher.
    EXPECT_EQ(std::stoll(*first.Field("exception number")) + 1, std::stoll(*second.Field("exception number")));
}

TEST_F(ReportBuilder, ThreadSectionsTheCrashedThreadFirstThenMainThenTheOthers)
{
    // The second thread has no name, and its section is expected under the default title "thread".
    const TWaitingThreads waiting({u"worker one", u""});
    const TCrash crash(TCrashSite::A, u"crasher");
    const TCheckedReport report = CheckedReport(CrashSubject(crash));
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_FALSE(report.sections.empty());
    EXPECT_EQ(ThreadTitle("crasher", crash.ThreadId()) + ":", report.sections[0].title);
    ASSERT_EQ(ThreadTitle("main", GetCurrentThreadId()) + ":", report.sections.at(1).title);
    const size_t worker = SectionIndex(report, ThreadTitle("worker one", waiting.ThreadId(0)));
    const size_t unnamed = SectionIndex(report, ThreadTitle("thread", waiting.ThreadId(1)));
    ASSERT_LT(worker, report.sections.size());
    ASSERT_LT(unnamed, report.sections.size());
    EXPECT_LT(worker, SectionIndex(report, "cpu registers")) << "thread sections come first";
    // No section may still hold the placeholder text once the report is complete.
    for (const TCheckedSection& section : report.sections)
        EXPECT_NE(">> will be calculated soon", section.lines.front()) << section.title;
}

TEST_F(ReportBuilder, TheCrashedThreadsStackStartsAtTheCrashAddress)
{
    const TCrash crash(TCrashSite::A, u"crasher");
    TReportSubject subject = CrashSubject(crash);
    subject.options.listThreads = false;
    const TCheckedReport report = CheckedReport(subject);
    // The size minus three must be one: one thread section plus the registers, stack dump and
    // disassembly sections that the other options add by default.
    ASSERT_EQ(1u, report.sections.size() - 3);
    const TCheckedSection& stack = report.sections[0];
    ASSERT_FALSE(stack.lines.empty());
    const std::string address = Hex8(crash.Address()) + " ";
    // The first frame begins with the faulting address followed by a space.
    EXPECT_EQ(address, stack.lines[0].substr(0, address.size()));
    EXPECT_NE(std::string::npos, stack.lines[0].find("CrashSiteA")) << stack.lines[0];
}

TEST_F(ReportBuilder, RegistersAndStackDumpShowTheSavedContext)
{
    const TCrash crash(TCrashSite::B, u"crasher");
    const TCheckedReport report = CheckedReport(CrashSubject(crash));
    const TCheckedSection* registers = report.Section("cpu registers:");
    const TCheckedSection* dump = report.Section("stack dump:");
    ASSERT_NE(nullptr, registers);
    ASSERT_NE(nullptr, dump);
    const CONTEXT& c = crash.Context();
#if defined(__x86_64__)
    // On x86-64 the registers fill 17 lines, starting at rax, with rip at index 6 and r15 last.
    ASSERT_EQ(17u, registers->lines.size());
    EXPECT_EQ("rax = " + WideToUTF8(HexDigits(c.Rax, 16)), registers->lines[0]);
    EXPECT_EQ("rip = " + WideToUTF8(HexDigits(c.Rip, 16)), registers->lines[6]);
    EXPECT_EQ("r15 = " + WideToUTF8(HexDigits(c.R15, 16)), registers->lines[16]);
    const uint64_t stackPointer = c.Rsp;
#else
    const std::vector<std::string> expected = {"eax = " + Hex8(c.Eax), "ebx = " + Hex8(c.Ebx), "ecx = " + Hex8(c.Ecx),
                                               "edx = " + Hex8(c.Edx), "esi = " + Hex8(c.Esi), "edi = " + Hex8(c.Edi),
                                               "eip = " + Hex8(c.Eip), "esp = " + Hex8(c.Esp), "ebp = " + Hex8(c.Ebp)};
    EXPECT_EQ(expected, registers->lines);
    const uint64_t stackPointer = c.Esp;
#endif
    // Twenty lines of 16 bytes each, 320 bytes in all, starting at the stack pointer.
    ASSERT_EQ(20u, dump->lines.size());
    // Each line has an address, two spaces, eight bytes, a dash, eight more bytes and a
    // 16-character text column.
    const std::regex line(R"([0-9a-f]{8,16}  ([0-9a-f]{2} ){8}- ([0-9a-f]{2} ){8} .{16})");
    for (size_t i = 0; i < dump->lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(dump->lines[i], line)) << dump->lines[i];
        // Line i starts at the stack pointer plus 16 times i, e.g. i = 2 gives the pointer plus
        // 0x20.
        EXPECT_EQ(WideToUTF8(HexDigits(stackPointer + 16 * i, 8)), dump->lines[i].substr(0, dump->lines[i].find(' ')));
    }
    // The first bytes are those at the stack pointer.
    uint8_t first = 0;
    // The crashed thread waits inside its handler, so its stack still holds what it held at the
    // fault for as long as crash lives, and this read sees the same bytes the report dumped.
    std::memcpy(&first, reinterpret_cast<const void*>(stackPointer), 1);
    EXPECT_EQ(WideToUTF8(HexDigits(first, 2)), dump->lines[0].substr(dump->lines[0].find("  ") + 2, 2));
}

// The whole function from its entry, past the marked crash line, and nothing of the function
// after it, also where the function ends in a raising call rather than a return.
TEST_F(ReportBuilder, DisassemblyMarksTheCrashLineAndListsOnlyItsFunction)
{
    // Each case pairs a crash site with the export that follows it in the sites module, whose
    // start must not appear in the listing.
    const struct {
        TCrashSite site;
        const char* function;
        const char* next;
    } sites[] = {
        {TCrashSite::A, "CrashSiteA", "CrashSiteB"},
        {TCrashSite::Raising, "CrashSiteRaising", "CrashSiteAfterRaising"},
    };
    for (const auto& [site, function, next] : sites) {
        SCOPED_TRACE(function);
        const TCrash crash(site, u"crasher");
        TReportSubject subject = CrashSubject(crash);
        subject.options.listThreads = false;
        subject.options.limitDisAsm = 0;
        const TCheckedReport report = CheckedReport(subject);
        const TCheckedSection* disassembly = report.Section("disassembling:");
        ASSERT_NE(nullptr, disassembly);
#if defined(__x86_64__)
        // On x86-64 the section holds only the notice that disassembly is unavailable.
        ASSERT_EQ(1u, disassembly->lines.size());
        EXPECT_NE(std::string::npos, disassembly->lines[0].find("not available on this architecture"));
#else
        // This local sites shadows the table above; the addresses come from the exports of the
        // sites module.
        const HMODULE sites = GetModuleHandleW(L"crashreport_report_sites.dll");
        const auto startOf = [sites](const char* name) {
            return Hex8(reinterpret_cast<uintptr_t>(GetProcAddress(sites, name)));
        };
        const std::string address = Hex8(crash.Address());
        const std::string entry = startOf(function);
        std::string text;
        size_t marked = 0;
        size_t entryLine = disassembly->lines.size();
        for (size_t i = 0; i < disassembly->lines.size(); ++i) {
            const std::string& line = disassembly->lines[i];
            text += line + "\n";
            const size_t at = line.find(address + " ");
            // An address is 8 hex digits and a space, so the character 9 places after its start is
            // the marker, as in "0040123a >".
            if (at != std::string::npos && line.compare(at + 9, 1, ">") == 0)
                marked = i;
            if (line.find(entry + " ") != std::string::npos)
                entryLine = std::min(entryLine, i);
        }
        // A crash line at index 0 would fail here, because the entry must be listed before it.
        EXPECT_GT(marked, 0u) << "the crash line is marked and follows the entry\n" << text;
        EXPECT_LT(entryLine, marked) << text;
        EXPECT_EQ(std::string::npos, text.find(startOf(next) + " ")) << "the next function is listed\n" << text;
#endif
    }
}

TEST_F(ReportBuilder, CallstackChecksumsAreStableForOneSiteAndDifferBetweenSites)
{
    // Three items, each "$" and 8 hex digits, separated by ", ".
    const std::regex format(R"(\$[0-9a-f]{8}, \$[0-9a-f]{8}, \$[0-9a-f]{8})");
    std::vector<std::string> crcs;
    for (const TCrashSite site : {TCrashSite::A, TCrashSite::A, TCrashSite::B}) {
        const TCrash crash(site, u"crasher");
        TReportSubject subject = CrashSubject(crash);
        subject.options.listThreads = false;
        const TCheckedReport report = CheckedReport(subject);
        ASSERT_TRUE(report.Field("callstack crc"));
        crcs.push_back(*report.Field("callstack crc"));
        EXPECT_TRUE(std::regex_match(crcs.back(), format)) << crcs.back();
    }
    EXPECT_EQ(crcs[0], crcs[1]);
    // The first 10 characters are the first item and its comma, so the two sites must differ in
    // their first checksum.
    EXPECT_NE(crcs[0].substr(0, 10), crcs[2].substr(0, 10)) << "the first item's checksum names the site";
}

TEST_F(ReportBuilder, ListThreadsOffReportsOnlyTheCrashedThread)
{
    const TWaitingThreads waiting({u"worker one"});
    const TCrash crash(TCrashSite::A, u"crasher");
    TReportSubject subject = CrashSubject(crash);
    subject.options.listThreads = false;
    subject.options.cpuRegs = false;
    subject.options.stackDump = false;
    subject.options.showDisAsm = false;
    const TCheckedReport report = CheckedReport(subject);
    // With every optional section off and thread listing off, only the crashed thread's section is
    // left.
    ASSERT_EQ(1u, report.sections.size());
    EXPECT_EQ(ThreadTitle("crasher", crash.ThreadId()) + ":", report.sections[0].title);
}

TEST_F(ReportBuilder, AFreezeReportsTheMainThreadFirstWithoutAClass)
{
    // A freeze has no crashed thread, address or context, only the flag, the message and the time.
    TReportSubject subject;
    subject.frozen = true;
    subject.options.frozenMsg = u"frozen for good";
    subject.options.showDisAsm = false;
    GetLocalTime(&subject.exceptTime);
    const TCheckedReport report = CheckedReport(subject);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(std::nullopt, report.Field("exception class"));
    EXPECT_EQ("frozen for good", report.Field("exception message"));
    ASSERT_FALSE(report.sections.empty());
    EXPECT_EQ(ThreadTitle("main", GetCurrentThreadId()) + ":", report.sections[0].title);
    // With no saved context the registers section must be absent.
    EXPECT_EQ(nullptr, report.Section("cpu registers")) << "no context, no registers";
}

TEST_F(ReportBuilder, PluginsThatFailGetTheirFailureAsTextAndTheReportCompletes)
{
    const TCrash crash(TCrashSite::A, u"crasher");
    TReportSubject subject = CrashSubject(crash);
    subject.options.listThreads = false;
    // The blank middle line is expected to be written as ".".
    subject.sectionPlugins = {{u"good", [] { return UnicodeString(u"line 1\r\n\r\nline 3"); }},
                              {u"throws", []() -> UnicodeString { throw std::runtime_error("no list today"); }},
                              {u"faults", []() -> UnicodeString { return UnicodeString(1, *static_cast<volatile char16_t*>(nullptr)); }}};
    subject.headerPlugins = {{u"build", [] { return UnicodeString(u"nightly"); }},
                             {u"broken", []() -> UnicodeString { throw std::runtime_error("gone"); }}};
    const TCheckedReport report = CheckedReport(subject);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_NE(nullptr, report.Section("good:"));
    EXPECT_EQ((std::vector<std::string>{"line 1", ".", "line 3"}), report.Section("good:")->lines);
    ASSERT_NE(nullptr, report.Section("throws:"));
    EXPECT_NE(std::string::npos, report.Section("throws:")->lines[0].find("no list today"));
    ASSERT_NE(nullptr, report.Section("faults:"));
    ASSERT_EQ(2u, report.Section("faults:")->lines.size());
    // The builder is expected to catch the fault and report its code, c0000005, followed by an
    // address line.
    EXPECT_EQ(">> plugin \"faults\" raised exception $c0000005 at:", report.Section("faults:")->lines[0]);
    EXPECT_TRUE(std::regex_match(report.Section("faults:")->lines[1], std::regex("[0-9a-f]{8,16} .*")))
        << report.Section("faults:")->lines[1];
    EXPECT_EQ("nightly", report.Field("build"));
    // A header plugin that throws leaves no field at all.
    EXPECT_EQ(std::nullopt, report.Field("broken"));
    EXPECT_NE("will be calculated soon", report.Field("callstack crc"));
}

TEST_F(ReportBuilder, AThreadStartedByANamedThreadNamesItsCreatorBeforeItsOldestCall)
{
    const TWaitingThreads waiting({u"child"});
    // Records the test's own thread, named "main", as the creator of the waiting thread.
    SetThreadEntry(waiting.ThreadId(0), nullptr, u"child", GetCurrentThreadId(), nullptr, u"");
    const TCrash crash(TCrashSite::A, u"crasher");
    const TCheckedReport report = CheckedReport(CrashSubject(crash));
    const TCheckedSection* child = report.Section(ThreadTitle("child", waiting.ThreadId(0)));
    ASSERT_NE(nullptr, child);
    ASSERT_GE(child->lines.size(), 2u);
    // The creator line is expected just before the last line of the section, and only once.
    EXPECT_EQ(">> created by main at:", child->lines[child->lines.size() - 2]);
    EXPECT_EQ(1, std::count(child->lines.begin(), child->lines.end(), ">> created by main at:"));
}

TEST_F(ReportBuilder, InnerExceptionsGetSectionsOfTheirOwnLedByTheirClassAndMessage)
{
    const TCrash crash(TCrashSite::A, u"crasher");
    TReportSubject subject = CrashSubject(crash);
    subject.options.listThreads = false;
    // The inner exception reuses the crash's context, so its trace must start where the crashed
    // thread's trace starts.
    subject.innerExceptions = {{crash.ThreadId(), crash.Address(), u"EInner", u"first failure", crash.Context()}};
    const TCheckedReport report = CheckedReport(subject);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_GE(report.sections.size(), 2u);
    EXPECT_EQ(ThreadTitle("crasher", crash.ThreadId()) + ":", report.sections[0].title);
    EXPECT_EQ(ThreadTitle("crasher", crash.ThreadId()) + ", inner exception level 1:", report.sections[1].title);
    ASSERT_GE(report.sections[1].lines.size(), 2u);
    EXPECT_EQ(">> EInner, first failure", report.sections[1].lines[0]);
    EXPECT_EQ(report.sections[0].lines[0], report.sections[1].lines[1]) << "traced from the same registers";
}

TEST_F(ReportBuilder, ErrorDetailsFromTheUserBecomeASectionOfTheirOwn)
{
    const TCrash crash(TCrashSite::A, u"crasher");
    TReportSubject subject = CrashSubject(crash);
    subject.options.listThreads = false;
    const TCheckedReport without = CheckedReport(subject);
    EXPECT_EQ(nullptr, without.Section("error details"));
    // Trailing spaces are expected to be trimmed and the CR LF to split the text into two lines.
    subject.errorDetails = u"saved twice\r\nthen it broke  ";
    const TCheckedReport report = CheckedReport(subject);
    ASSERT_NE(nullptr, report.Section("error details:"));
    EXPECT_EQ((std::vector<std::string>{"saved twice", "then it broke"}), report.Section("error details:")->lines);
}

TEST_F(ReportBuilder, TheLibrarysOwnThreadsAreLeftOut)
{
    const TWaitingThreads waiting({u"watchdog", u"worker"});
    const TCrash crash(TCrashSite::A, u"crasher");
    TReportSubject subject = CrashSubject(crash);
    // Hiding the first thread by id must drop its section but keep the second one.
    subject.hiddenThreads = {waiting.ThreadId(0)};
    const TCheckedReport report = CheckedReport(subject);
    EXPECT_EQ(nullptr, report.Section(ThreadTitle("watchdog", waiting.ThreadId(0))));
    EXPECT_NE(nullptr, report.Section(ThreadTitle("worker", waiting.ThreadId(1))));
}

TEST_F(ReportBuilder, TitlesMarkSuspendedThreadsAndPrioritiesOtherThanNormal)
{
    TWaitingThreads waiting({u"sleeper", u"lowly"});
    // SuspendThread returns (DWORD)-1 on failure.
    ASSERT_NE(static_cast<DWORD>(-1), SuspendThread(waiting.Handle(0)));
    ASSERT_TRUE(SetThreadPriority(waiting.Handle(1), THREAD_PRIORITY_LOWEST));
    const TCrash crash(TCrashSite::A, u"crasher");
    const TCheckedReport report = CheckedReport(CrashSubject(crash));
    // Resumed before the checks, because waiting's destructor waits for its threads and a
    // suspended thread would never end.
    ResumeThread(waiting.Handle(0));
    EXPECT_NE(nullptr, report.Section(ThreadTitle("sleeper", waiting.ThreadId(0)) + ": <suspended>"));
    // THREAD_PRIORITY_LOWEST is -2, which the title is expected to show.
    EXPECT_NE(nullptr, report.Section(ThreadTitle("lowly", waiting.ThreadId(1)) + ": <priority:-2>"));
    EXPECT_NE(nullptr, report.Section(ThreadTitle("main", GetCurrentThreadId()) + ":"));
    EXPECT_EQ(nullptr, report.Section(ThreadTitle("main", GetCurrentThreadId()) + ": <"));
}

namespace {

// Keeps the thread alive and blocked on the event until the test sets it.
DWORD WINAPI WaitForEvent(void* event)
{
    return WaitForSingleObject(event, INFINITE);
}

// Never run; only its address is recorded as a start routine.
DWORD WINAPI RecordedRoutine(void*)
{
    return 0;
}

} // namespace

TEST_F(ReportBuilder, ThreadsCarryTheRoutineTheyStartedWith)
{
    const TWinHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD threadId = 0;
    const TWinHandle thread(CreateThread(nullptr, 0, WaitForEvent, release.Get(), 0, &threadId));
    ASSERT_TRUE(thread);
    const TCrash crash(TCrashSite::A, u"crasher");
    const auto plannedStart = [&] {
        const std::vector<TReportThread> threads = PlanThreads(CrashSubject(crash));
        const auto planned = std::find_if(threads.begin(), threads.end(),
                                          [&](const TReportThread& entry) { return entry.threadId == threadId; });
        return planned != threads.end() ? std::optional<uintptr_t>(planned->startAddress) : std::nullopt;
    };
    // The system's record, where it keeps one (Wine does not).
    const std::optional<uintptr_t> system = plannedStart();
    ASSERT_TRUE(system);
    // The system may report no start address (0) or the routine that was actually passed to
    // CreateThread.
    EXPECT_TRUE(*system == 0 || *system == reinterpret_cast<uintptr_t>(&WaitForEvent)) << *system;
    // The thread list's record comes first.
    SetThreadEntry(threadId, nullptr, u"waiter", 0, reinterpret_cast<const void*>(&RecordedRoutine), u"");
    // Once the thread list holds an entry, its recorded routine is expected to take precedence
    // over the system's record.
    EXPECT_EQ(std::optional<uintptr_t>(reinterpret_cast<uintptr_t>(&RecordedRoutine)), plannedStart());
    SetEvent(release.Get());
    WaitForSingleObject(thread.Get(), INFINITE);
    // Clears the entry so that later tests do not see a stale name or routine for this id.
    SetThreadEntry(threadId, nullptr, u"", 0, nullptr, u"");
}

TEST_F(ReportBuilder, TheDatabaseEnginesVersionIsToldWhileItsLibraryIsLoaded)
{
    const auto engineFields = [] {
        // The header of an empty subject is enough to check the field, because the field depends
        // only on which modules are loaded.
        const THeaderFields header = TReportBuilder(TReportSubject{}).Header();
        return std::count_if(header.begin(), header.end(), [](const THeaderField& field) { return field.name == u"bde version"; });
    };
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring engine = std::wstring(folder) + L"IDAPI32.DLL";
    // Any loadable module will do: only a library with this name being loaded should make the
    // field appear. FALSE overwrites a copy left by an earlier run.
    ASSERT_TRUE(CopyFileW(L"crashreport_report_sites.dll", engine.c_str(), FALSE));
    EXPECT_EQ(0, engineFields());
    const HMODULE loaded = LoadLibraryW(engine.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(1, engineFields());
    FreeLibrary(loaded);
    // After the library is freed the field must disappear again, so the check happens at build
    // time rather than once.
    EXPECT_EQ(0, engineFields());
    DeleteFileW(engine.c_str());
}
