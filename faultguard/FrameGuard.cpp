#include "faultguard/FrameGuard.h"

#include <cstring>
#include <exception>

#include "faultguard/ContextRegisters.h"
#include "faultguard/FaultStack.h"
#include "faultguard/SystemExceptionText.h"

namespace {

constexpr DWORD kSeverityMask = 0xF0000000;
constexpr DWORD kErrorSeverity = 0xC0000000; // system errors; software exceptions carry bit 29
// Unwinding to the guard would leave the stack without its guard page.
constexpr DWORD kStackOverflow = 0xC00000FD;
constexpr DWORD kUnwindFlags = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;

// One run of guarded work, on the guard routine's caller's stack.
struct TGuardRun {
    void (*work)(void*);
    void* data;
    TGuardedFault* fault;
    TGuardedCodes takes;
    std::exception_ptr escaped; // a C++ exception of the work, raised again past the guard
};

bool IsSystemError(DWORD code)
{
    return (code & kSeverityMask) == kErrorSeverity;
}

bool IsGuardedFault(const TGuardRun& run, const EXCEPTION_RECORD& record)
{
    // Continuable or not: the guard unwinds to itself, it never resumes at the fault.
    return (record.ExceptionFlags & kUnwindFlags) == 0 &&
           record.ExceptionCode != kStackOverflow && (run.takes ? run.takes : IsSystemError)(record.ExceptionCode);
}

// The innermost guarded work of the calling thread, or null within a boundary entered since.
class TInnermostRun {
public:
    TInnermostRun() : slot_(TlsAlloc()) {}
    ~TInnermostRun()
    {
        if (slot_ != TLS_OUT_OF_INDEXES)
            TlsFree(slot_);
    }
    TInnermostRun(const TInnermostRun&) = delete;
    TInnermostRun& operator=(const TInnermostRun&) = delete;

    void* Get() const { return slot_ != TLS_OUT_OF_INDEXES ? TlsGetValue(slot_) : nullptr; }
    // The one before, for the caller to put back.
    void* Replace(void* run)
    {
        void* outer = Get();
        if (slot_ != TLS_OUT_OF_INDEXES)
            TlsSetValue(slot_, run);
        return outer;
    }

private:
    DWORD slot_;
};

TInnermostRun& Innermost()
{
    static TInnermostRun innermost;
    return innermost;
}

// Keeps what the fault's report needs while the faulting frames still stand.
void TakeFault(TGuardRun& run, const EXCEPTION_RECORD& record, const CONTEXT& context) noexcept
{
    run.fault->record = record;
    run.fault->record.ExceptionRecord = nullptr;
    run.fault->context = context;
    KeepFaultStack(context);
}

} // namespace

// Called by the guard routine: C++ exceptions stop here and pass the guard's frame as data.
extern "C" void GuardedWork(TGuardRun* run) __asm__("conduvex_guarded_work");
extern "C" void GuardedWork(TGuardRun* run)
{
    try {
        run->work(run->data);
    } catch (...) {
        run->escaped = std::current_exception();
    }
}

extern "C" {
// The guard routine: 1 when the work returned, 0 when a fault came back to it.
int GuardedRun(TGuardRun* run) __asm__("conduvex_guarded_run");
}

#if defined(__i386__)

// The guard's registration on the handler chain, as the guard routine lays it out on its
// stack, with the caller's frame pointer 24 bytes above it.
struct TGuardRegistration {
    TGuardRegistration* next;
    void* handler;
    TGuardRun* run;
};

extern "C" {
EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, TGuardRegistration* registration, CONTEXT* context,
                                   void* dispatcher) __asm__("conduvex_guard_handler");
// Unwinds the chain down to the registration: every handler inside it runs its termination
// code. The system's routine is called with the registers our code keeps saved around it.
void UnwindToGuard(TGuardRegistration* registration, EXCEPTION_RECORD* record) __asm__("conduvex_guard_unwind");
// Resumes the guard routine at its end with 0, its stack as it was while the work ran.
[[noreturn]] void LandAtGuard(TGuardRegistration* registration) __asm__("conduvex_guard_land");
}

asm(".text\n"
    "conduvex_guarded_run:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl 8(%ebp)\n" // the registration: run, handler, link
    "    pushl $conduvex_guard_handler\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    pushl 8(%ebp)\n"
    "    call conduvex_guarded_work\n"
    "    addl $4, %esp\n"
    "    movl $1, %eax\n"
    "conduvex_guarded_run_end:\n"
    "    popl %fs:0\n"
    "    addl $8, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n"
    "conduvex_guard_land:\n"
    "    movl 4(%esp), %esp\n"
    "    leal 24(%esp), %ebp\n"
    "    xorl %eax, %eax\n"
    "    jmp conduvex_guarded_run_end\n"
    "conduvex_guard_unwind:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl $0\n"
    "    pushl 12(%ebp)\n"
    "    pushl $conduvex_guard_unwound\n"
    "    pushl 8(%ebp)\n"
    "    call _RtlUnwind@16\n"
    "conduvex_guard_unwound:\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, TGuardRegistration* registration, CONTEXT* context,
                                   void*)
{
    if (!IsGuardedFault(*registration->run, *record))
        return ExceptionContinueSearch;
    TakeFault(*registration->run, *record, *context);
    UnwindToGuard(registration, record);
    LandAtGuard(registration);
}

#elif defined(__x86_64__)

extern "C" {
EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                   DISPATCHER_CONTEXT* dispatcher) __asm__("conduvex_guard_handler");
extern const char GuardLanding[] __asm__("conduvex_guard_landing");
}

// The handler is named in the routine's unwind data; the system finds the run 32 bytes above the
// routine's stack pointer (its establisher frame) and resumes at the landing with 0.
asm(".text\n"
    ".def conduvex_guarded_run; .scl 3; .type 32; .endef\n"
    ".seh_proc conduvex_guarded_run\n"
    "conduvex_guarded_run:\n"
    "    pushq %rbp\n"
    "    .seh_pushreg %rbp\n"
    "    subq $48, %rsp\n"
    "    .seh_stackalloc 48\n"
    "    .seh_endprologue\n"
    "    .seh_handler conduvex_guard_handler, @except\n"
    "    movq %rcx, 32(%rsp)\n"
    "    call conduvex_guarded_work\n"
    "    movl $1, %eax\n"
    "conduvex_guarded_run_end:\n"
    "    addq $48, %rsp\n"
    "    popq %rbp\n"
    "    ret\n"
    "conduvex_guard_landing:\n"
    "    xorl %eax, %eax\n"
    "    jmp conduvex_guarded_run_end\n"
    "    .seh_endproc\n");

EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                   DISPATCHER_CONTEXT* dispatcher)
{
    TGuardRun& run = **reinterpret_cast<TGuardRun**>(static_cast<char*>(establisher) + 32);
    if (!IsGuardedFault(run, *record))
        return ExceptionContinueSearch;
    TakeFault(run, *record, *context);
    RtlUnwindEx(establisher, const_cast<char*>(GuardLanding), record, nullptr, context, dispatcher->HistoryTable);
    return ExceptionContinueSearch; // not reached: the unwinding resumes at the landing
}

#endif

bool RunGuarded(void (*work)(void*), void* data, TGuardedFault& fault, TGuardedCodes takes)
{
    TGuardRun run{work, data, &fault, takes, nullptr};
    void* outer = Innermost().Replace(&run);
    const bool completed = GuardedRun(&run) != 0;
    Innermost().Replace(outer);
    if (run.escaped)
        std::rethrow_exception(run.escaped);
    return completed;
}

bool InsideGuardedWork(const CONTEXT& context) noexcept
{
    const auto run = reinterpret_cast<uintptr_t>(Innermost().Get());
    return run != 0 && StackPointerOf(context) < run;
}

TGuardBoundary::TGuardBoundary() noexcept : outer_(Innermost().Replace(nullptr)) {}

TGuardBoundary::~TGuardBoundary()
{
    Innermost().Replace(outer_);
}

namespace {

HMODULE ModuleOf(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    return module;
}

std::string ModuleFileName(const void* address)
{
    char path[MAX_PATH] = {};
    const HMODULE module = ModuleOf(address);
    if (!module || GetModuleFileNameA(module, path, MAX_PATH) == 0)
        return {};
    const char* name = std::strrchr(path, '\\');
    return name ? name + 1 : path;
}

} // namespace

std::string FaultMessage(const EXCEPTION_RECORD& record)
{
    return SystemExceptionMessage(SystemFaultOf(record, ModuleFileName(record.ExceptionAddress)));
}
