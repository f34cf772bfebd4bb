/*
 * Turns a TReportSubject into report sections and header fields written to an IReportSink.
 * Announce must run first: it plans the threads into threads_ and lists the section titles, with
 * bodies still empty except for error details that are already known. BuildSections traces thread
 * 0, writes the machine-state and plug-in sections, then traces the remaining threads, feeding
 * their checksums into crc_. WriteChecksums then writes the callstack checksum field and the
 * modules' notes. Every stage checks sink.Terminating and stops early. BuildReport runs the whole
 * sequence against an in-memory sink.
 */
#include "ReportBuilder.h"

#include <algorithm>

#include "AnalysedFunctions.h"
#include "GuardedCall.h"
#include "HeaderGatherer.h"
#include "MachineState.h"
#include "ReportNamer.h"
#include "ThreadTrace.h"
#include "report/HexText.h"
#include "report/ThreadSection.h"
#include "text/CaseFolding.h"

namespace {

// Appended to a module note's name to form its header field name.
constexpr char16_t kModuleNoteSuffix[] = u".zel";

// What a plug-in raised, in its section's place; a processor exception with its location.
UnicodeString PluginFailureText(const UnicodeString& name, const TGuardFailure& failure, const ICodeNamer& namer,
                                const TReportOptions& options)
{
    UnicodeString text = u">> plugin \"" + name + u"\" raised ";
    // Code 0 means a failure that has only text. A non-zero code is a processor exception, printed
    // as 8 hex digits followed by its address formatted as a stack item.
    if (failure.code == 0)
        return text + failure.text;
    return text + u"exception $" + HexDigits(failure.code, 8) + u" at:\r\n" +
           FormatStackItem(namer, failure.address, options.showRelAddrs, options.showRelLines);
}

} // namespace

THeaderFields TReportBuilder::Header() const
{
    return GatherHeader(subject_);
}

TReportSections TReportBuilder::Announce()
{
    // threads_ is what BuildSections and TraceThread index. Without Announce it stays empty, and
    // building writes nothing.
    threads_ = PlanThreads(subject_);
    TReportSections sections;
    for (const TReportThread& thread : threads_)
        sections.push_back({thread.title, std::nullopt});
    if (!subject_.errorDetails.empty())
        sections.push_back({kErrorDetailsSection, subject_.errorDetails});
    for (const TReportPlugin& plugin : subject_.sectionPlugins)
        sections.push_back({plugin.name, std::nullopt});
    // These conditions match the ones in BuildMachineState, so every section written there was
    // announced here.
    if (subject_.options.cpuRegs && HasContext())
        sections.push_back({kRegistersSection, std::nullopt});
    if (subject_.options.stackDump && HasContext())
        sections.push_back({kStackDumpSection, std::nullopt});
    if (subject_.options.showDisAsm && subject_.disassembler)
        sections.push_back({kDisassemblySection, std::nullopt});
    return sections;
}

const std::optional<CONTEXT>& TReportBuilder::StateContext() const
{
    // The machine state is taken from the last inner exception when that exception has a context,
    // otherwise from the outer context.
    if (!subject_.innerExceptions.empty() && subject_.innerExceptions.back().context)
        return subject_.innerExceptions.back().context;
    return subject_.context;
}

uintptr_t TReportBuilder::DisassemblyAddress() const
{
    // The last inner exception's address wins even when it is 0. Otherwise the exception address
    // is used, or the context's instruction pointer when that address is 0.
    if (!subject_.innerExceptions.empty())
        return subject_.innerExceptions.back().address;
    if (subject_.exceptAddress == 0 && subject_.context)
        return InstructionPointerOf(*subject_.context);
    return subject_.exceptAddress;
}

TReportBuilder::TThreadResult TReportBuilder::TraceThread(size_t index, const ICodeNamer& namer,
                                                          const TDATryRead& readable, IStackProgress* progress)
{
    const TReportThread& thread = threads_[index];
    TStackTraceOptions options;
    options.hideItemsWithoutLine = subject_.options.hideUglyItems;
    options.showRelativeAddresses = subject_.options.showRelAddrs;
    options.showRelativeLines = subject_.options.showRelLines;
    options.progress = progress;
    options.notAfterRaisingCall = thread.notAfterRaisingCall;
    options.dumpAllCandidates = thread.dumpAllCandidates;
    options.explicitCandidates = thread.explicitCandidates;
    std::optional<CONTEXT> context;
    uintptr_t address = 0;
    // Only the exception thread and the threads of inner exceptions get a context and an address;
    // innerLevel 1 maps to innerExceptions[0]. All other threads are traced without them.
    if (thread.exceptionThread) {
        context = subject_.context;
        address = subject_.exceptAddress;
    } else if (thread.innerLevel > 0) {
        const TInnerExceptionFacts& inner = subject_.innerExceptions[static_cast<size_t>(thread.innerLevel - 1)];
        context = inner.context;
        address = inner.address;
    }
    TReportThread traced = thread;
    traced.exceptionThread = context.has_value();
    const TThreadTrace trace = TraceReportThread(traced, context, address, namer, options, readable);
    TThreadResult result;
    // The stacks_ entry for an unreadable stack stays empty. Its text names a location only for
    // the exception thread with a non-zero address.
    if (!trace.accessible) {
        const bool located = thread.exceptionThread && address != 0;
        result.body = StackNotAccessibleText(
            located ? FormatStackItem(namer, address, options.showRelativeAddresses, options.showRelativeLines) : u"");
        return result;
    }
    stacks_[index] = trace.result.items;
    AddModuleNotes(trace.result.moduleNotes);
    result.body = ThreadSectionBody(trace.result.text,
                                    {thread.innerLevel, thread.innerClass, thread.innerMessage, thread.creatorName});
    result.firstItemCrc = trace.result.firstItemCrc;
    result.callStackCrc = trace.result.callStackCrc;
    // Only threads whose trace found a line feed the later checksum.
    result.relevant = trace.result.hasLine;
    return result;
}

void TReportBuilder::AddModuleNotes(const TDAUnicodeString& notes)
{
    for (const UnicodeString& note : notes) {
        // Duplicates are compared case-insensitively, and the first spelling is kept.
        const bool known = std::any_of(moduleNotes_.begin(), moduleNotes_.end(),
                                       [&](const UnicodeString& held) { return SameTextW(held, note); });
        if (!known)
            moduleNotes_.push_back(note);
    }
}

void TReportBuilder::BuildMachineState(IReportSink& sink, const ICodeNamer& namer) const
{
    const std::optional<CONTEXT>& context = StateContext();
    if (subject_.options.cpuRegs && HasContext() && !sink.Terminating())
        sink.SetSection(kRegistersSection, context ? RegistersText(RegistersOf(*context)) : UnicodeString());
    if (subject_.options.stackDump && HasContext() && !sink.Terminating())
        sink.SetSection(kStackDumpSection, context ? StackDumpAt(StackPointerOf(*context)) : UnicodeString());
    if (subject_.options.showDisAsm && subject_.disassembler && !sink.Terminating()) {
        UnicodeString text;
        TGuardFailure failure;
        const uintptr_t address = DisassemblyAddress();
        const std::optional<TCodeName> name = namer.Name(address);
        const uintptr_t start = name ? static_cast<uintptr_t>(name->functionStart) : 0;
        // The walk runs guarded, so a fault while resolving the runtime routines or disassembling
        // becomes a line of text instead of ending the build.
        const auto disassemble = [&] {
            const TRuntimeRoutines& raising = TAnalysedFunctions::OfProcess().Runtime(namer).ForWalk();
            text = DisassemblyAt(address, start, subject_.options, raising);
        };
        if (!RunGuarded(disassemble, failure))
            text = u">> disassembling failed: " + failure.text;
        sink.SetSection(kDisassemblySection, text);
    }
}

void TReportBuilder::BuildPlugins(IReportSink& sink, const ICodeNamer& namer) const
{
    for (const TReportPlugin& plugin : subject_.sectionPlugins) {
        if (sink.Terminating())
            return;
        UnicodeString text;
        TGuardFailure failure;
        // A plug-in that raises gets a failure text in place of its section, and the remaining
        // plug-ins still run.
        if (!RunGuarded([&] { text = plugin.text(); }, failure))
            text = PluginFailureText(plugin.name, failure, namer, subject_.options);
        sink.SetSection(plugin.name, text);
    }
}

void TReportBuilder::Build(IReportSink& sink, IStackProgress* progress)
{
    BuildSections(sink, progress);
    WriteChecksums(sink);
}

void TReportBuilder::BuildSections(IReportSink& sink, IStackProgress* progress)
{
    if (threads_.empty() || sink.Terminating())
        return;
    const TReportNamer shared;
    const ICodeNamer& namer = shared.Namer();
    // Taken once for every thread's trace, each of which queries its own stack anew.
    const TDATryRead readable = GetReadableRanges();
    stacks_.assign(threads_.size(), {});
    // Thread 0 is traced first because its checksums start crc_, and its section is written before
    // the machine state and plug-in sections.
    const TThreadResult first = TraceThread(0, namer, readable, progress);
    crc_.Start(first.firstItemCrc, first.callStackCrc);
    sink.SetSection(threads_[0].title, first.body);
    BuildMachineState(sink, namer);
    BuildPlugins(sink, namer);
    for (size_t index = 1; index < threads_.size(); ++index) {
        if (sink.Terminating())
            return;
        const TThreadResult result = TraceThread(index, namer, readable, progress);
        // For example, if only thread 2 of threads 1 to 3 has a line, only thread 2's callStackCrc
        // extends the checksum.
        if (result.relevant)
            crc_.Continue(result.callStackCrc);
        sink.SetSection(threads_[index].title, result.body);
    }
}

void TReportBuilder::WriteChecksums(IReportSink& sink) const
{
    if (threads_.empty() || sink.Terminating())
        return;
    sink.SetField(kCallstackCrcField, crc_.Text());
    for (const UnicodeString& note : moduleNotes_) {
        // A note "core|text" becomes the field "core.zel" with the value "text". Notes without a
        // bar are skipped.
        const size_t bar = note.find(u'|');
        if (bar != UnicodeString::npos)
            sink.SetField(note.substr(0, bar) + kModuleNoteSuffix, note.substr(bar + 1));
    }
}

TReportFacts BuildReport(const TReportSubject& subject)
{
    // The sink starts from the gathered header and the announced sections, Build fills them in,
    // and Snapshot returns the result.
    TReportBuilder builder(subject);
    TReportFacts facts;
    facts.header = builder.Header();
    facts.sections = builder.Announce();
    TFactsSink sink(std::move(facts));
    builder.Build(sink);
    return sink.Snapshot();
}
