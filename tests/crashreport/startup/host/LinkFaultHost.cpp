// A host of Conduvex.dll for the road test of faults on the library's threads and in its window
// procedures: it opens the link its first argument names, makes the fault happen from outside (the
// fault switch of the library's test build, its own faulting callback, the stand-in driver's fault
// switch) or has its callback handle faults of its own, closes and releases the link, and writes
// what it saw into link-fault.txt.
//
//   LinkFaultHost KIND [ARGUMENT]   ARGUMENT: the COM port pair's link port (serial kinds) or the
//                                   converter's serial number (ftdi-reader)
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "conduvex.h"
#include "support/ProcessProbe.h"
#include "support/SerialPeer.h"
#include "support/SocketPeer.h"

namespace {

constexpr DWORD kWaitMs = 10000;
constexpr char kFaultSwitch[] = "CONDUVEX_FAULT_AT";
constexpr char kBytes[] = "fault road";

template <class Function>
Function Bound(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

struct TConduvex {
    explicit TConduvex(HMODULE library)
        : create(Bound<PFN_ciCreateCB>(library, "ciCreateCB")), open(Bound<PFN_ciOpen>(library, "ciOpen")),
          close(Bound<PFN_ciClose>(library, "ciClose")), release(Bound<PFN_ciRelease>(library, "ciRelease")),
          write(Bound<PFN_ciWrite>(library, "ciWrite")),
          configDialog(Bound<PFN_ciExecuteConfigDialog>(library, "ciExecuteConfigDialog")),
          lastError(Bound<PFN_LastError>(library, "LastError")),
          lastErrorText(Bound<PFN_LastErrorText>(library, "LastErrorText"))
    {
    }

    bool Complete() const
    {
        return create && open && close && release && write && configDialog && lastError && lastErrorText;
    }

    std::string LastErrorLine() const
    {
        char text[512] = {};
        int32_t length = sizeof text;
        lastErrorText(text, &length);
        return std::to_string(lastError()) + " " + text;
    }

    PFN_ciCreateCB create;
    PFN_ciOpen open;
    PFN_ciClose close;
    PFN_ciRelease release;
    PFN_ciWrite write;
    PFN_ciExecuteConfigDialog configDialog;
    PFN_LastError lastError;
    PFN_LastErrorText lastErrorText;
};

// What the host's callback does with the first arrival.
enum class TCallback : uint8_t {
    Plain,
    Faulting,    // faults, and leaves the fault unhandled
    HandlesOwn,  // meets faults that it handles itself: the system's probe and its own handler
};

// The host's own handling of a fault, as a runtime with structured exception handling has it: the
// routine's frame handler resumes it at its recovery point. 1 when the read faulted.
extern "C" int HostTouch(const volatile int* address) __asm__("host_touch");
extern "C" EXCEPTION_DISPOSITION HostTouchHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*)
    __asm__("host_touch_handler");
extern "C" const char HostTouchRecovery[] __asm__("host_touch_recover");

#if defined(__i386__)
asm(".text\n"
    "host_touch:\n"
    "    pushl $host_touch_handler\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    movl 12(%esp), %eax\n"
    "    movl (%eax), %eax\n"
    "    xorl %eax, %eax\n"
    "host_touch_end:\n"
    "    popl %fs:0\n"
    "    addl $4, %esp\n"
    "    ret\n"
    "host_touch_recover:\n"
    "    movl $1, %eax\n"
    "    jmp host_touch_end\n");
#else
asm(".text\n"
    ".def host_touch; .scl 3; .type 32; .endef\n"
    ".seh_proc host_touch\n"
    "host_touch:\n"
    "    subq $40, %rsp\n"
    "    .seh_stackalloc 40\n"
    "    .seh_endprologue\n"
    "    .seh_handler host_touch_handler, @except\n"
    "    movl (%rcx), %eax\n"
    "    xorl %eax, %eax\n"
    "host_touch_end:\n"
    "    addq $40, %rsp\n"
    "    ret\n"
    "host_touch_recover:\n"
    "    movl $1, %eax\n"
    "    jmp host_touch_end\n"
    "    .seh_endproc\n");
#endif

EXCEPTION_DISPOSITION HostTouchHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
#if defined(__i386__)
    context->Eip = reinterpret_cast<DWORD>(HostTouchRecovery);
#else
    context->Rip = reinterpret_cast<DWORD64>(HostTouchRecovery);
#endif
    return ExceptionContinueExecution;
}

// What the callback saw. It takes no lock: a callback that faults holds nothing.
const TConduvex* g_conduvex = nullptr;
std::atomic<TCallback> g_callback{TCallback::Plain};
std::atomic<int> g_dataSeen{0};
std::atomic<int> g_closedSeen{0};
std::atomic<bool> g_hostClosing{false};
std::atomic<bool> g_closedByFault{false};
std::atomic<int> g_badReadPointer{0};
std::atomic<int> g_ownCatch{0};
std::atomic<int> g_callbacksEnded{0};
// The last error as the closed notification found it.
std::string g_errorAtClose;

void CALLBACK Notified(CI_HANDLE, uint32_t kind, uint32_t, uint32_t)
{
    if ((kind & 0xFFFF) == CI_NOTIFY_DATA_RECEIVED && g_dataSeen++ == 0) {
        if (g_callback == TCallback::Faulting) {
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        }
        if (g_callback == TCallback::HandlesOwn) {
            g_badReadPointer = IsBadReadPtr(reinterpret_cast<const void*>(8), 4) ? 1 : 0;
            g_ownCatch = HostTouch(reinterpret_cast<const volatile int*>(8));
            ++g_callbacksEnded;
        }
    }
    if ((kind & 0xFFFF) == CI_NOTIFY_CLOSED && g_closedSeen++ == 0 && !g_hostClosing) {
        g_errorAtClose = g_conduvex->LastErrorLine();
        g_closedByFault = true;
    }
}

// Writes into the COM port's peer end (the link's port + 1).
void WriteSerialPeer(int linkPort)
{
    const std::string name = "\\\\.\\COM" + std::to_string(linkPort + 1);
    const HANDLE peer = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    WriteFile(peer, kBytes, sizeof kBytes - 1, &written, nullptr);
    CloseHandle(peer);
}

// Switches the stand-in driver's queue query to faulting.
void SwitchDriverFault()
{
    char path[MAX_PATH] = {};
    GetEnvironmentVariableA("FTD2XX_STANDIN_CONFIG", path, sizeof path);
    if (FILE* config = std::fopen(path, "ab")) {
        std::fputs("\n[fault]\nFT_GetQueueStatus=1\n", config);
        std::fclose(config);
    }
}

struct TSession {
    const TConduvex& conduvex;
    CI_HANDLE handle;
    int serialPort;
    TSocketPeer* peer;

    void Write() const { conduvex.write(handle, reinterpret_cast<const uint8_t*>(kBytes), sizeof kBytes - 1); }
};

// How each kind reaches its fault once the link is open: the library's fault switch it sets, and
// what it does then.
struct TKind {
    const char* name;
    const char* faultPoint; // the test build's switch; null: the fault comes from outside it
    int peerType;           // SOCK_STREAM, SOCK_DGRAM or 0
    TCallback callback;
    void (*trigger)(const TSession& session);
};

const TKind kKinds[] = {
    {"serial-event", "serial-event", 0, TCallback::Plain, [](const TSession&) {}},
    {"serial-write", "serial-write", 0, TCallback::Plain, [](const TSession& session) { session.Write(); }},
    {"serial-callback", nullptr, 0, TCallback::Faulting,
     [](const TSession& session) { WriteSerialPeer(session.serialPort); }},
    {"udp-send", "udp-send", SOCK_DGRAM, TCallback::Plain, [](const TSession& session) { session.Write(); }},
    {"udp-receive", "udp-receive", SOCK_DGRAM, TCallback::Plain,
     [](const TSession& session) {
         session.Write();
         session.peer->Answer(kBytes);
     }},
    {"tcp-window", "message-window", SOCK_STREAM, TCallback::Plain,
     [](const TSession& session) { session.peer->Send(kBytes); }},
    {"tcp-callback", nullptr, SOCK_STREAM, TCallback::Faulting,
     [](const TSession& session) { session.peer->Send(kBytes); }},
    {"ftdi-reader", nullptr, 0, TCallback::Plain,
     [](const TSession& session) {
         SwitchDriverFault();
         session.Write();
     }},
    // Told through the link's message window, and on the converter's reader thread.
    {"tcp-handles-own", nullptr, SOCK_STREAM, TCallback::HandlesOwn,
     [](const TSession& session) { session.peer->Send(kBytes); }},
    {"ftdi-handles-own", nullptr, 0, TCallback::HandlesOwn, [](const TSession& session) { session.Write(); }},
};

std::string ConnectionOf(const TKind& kind, const char* argument, const TSocketPeer* peer)
{
    if (kind.peerType == SOCK_STREAM)
        return "provider=TCP;host=127.0.0.1;port=" + std::to_string(peer->Port());
    if (kind.peerType == SOCK_DGRAM)
        return "provider=UDP;host=127.0.0.1;port=" + std::to_string(peer->Port());
    if (std::strncmp(kind.name, "ftdi", 4) == 0)
        return std::string("provider=FTD_USB;serial_number=") + argument;
    return std::string("provider=COM;comport=") + argument;
}

struct TOutcome {
    std::string lines;

    void Add(const char* key, const std::string& value) { lines += std::string(key) + "=" + value + "\n"; }
};

// Opens the link, lets the fault happen, waits for what must follow, then closes and releases.
int RunLinkKind(const TConduvex& conduvex, const TKind& kind, const char* argument, TOutcome& outcome)
{
    g_callback = kind.callback;
    std::optional<TSocketPeer> socketPeer;
    if (kind.peerType)
        socketPeer.emplace(kind.peerType);
    TSocketPeer* peer = socketPeer ? &*socketPeer : nullptr;
    const std::vector<DWORD> before = ThreadIdsOfProcess();
    const CI_HANDLE handle = conduvex.create(ConnectionOf(kind, argument, peer).c_str(), &Notified, 0);
    if (handle == 0 || conduvex.open(handle) != 0) {
        outcome.Add("open", conduvex.LastErrorLine());
        return 3;
    }
    const std::vector<DWORD> opened = ThreadIdsOfProcess();
    if (kind.faultPoint)
        SetEnvironmentVariableA(kFaultSwitch, kind.faultPoint);
    const TSession session{conduvex, handle, std::atoi(argument ? argument : "0"), peer};
    kind.trigger(session);
    if (kind.callback != TCallback::Plain) {
        // Survived: the next arrival is told as before.
        PumpMessagesUntil([] { return g_dataSeen > 0; }, kWaitMs);
        kind.trigger(session);
        PumpMessagesUntil([] { return g_dataSeen > 1; }, kWaitMs);
    } else {
        PumpMessagesUntil([] { return g_closedByFault.load(); }, kWaitMs);
    }
    outcome.Add("closed-by-fault", g_closedByFault ? "1" : "0");
    outcome.Add("error-at-close", g_errorAtClose);
    outcome.Add("data-seen", std::to_string(g_dataSeen));
    outcome.Add("bad-read-pointer", std::to_string(g_badReadPointer));
    outcome.Add("own-catch", std::to_string(g_ownCatch));
    outcome.Add("callbacks-ended", std::to_string(g_callbacksEnded));
    g_hostClosing = true;
    outcome.Add("close", std::to_string(conduvex.close(handle)));
    outcome.Add("release", std::to_string(conduvex.release(handle)));
    outcome.Add("closed-seen", std::to_string(g_closedSeen));
    outcome.Add("threads-left", std::to_string(ThreadsLeft(before, opened)));
    return 0;
}

// A dialog of the library whose procedure faults as it starts ends as cancelled.
int RunDialog(const TConduvex& conduvex, TOutcome& outcome)
{
    const CI_HANDLE handle = conduvex.create("provider=TCP;host=127.0.0.1;port=1", &Notified, 0);
    SetEnvironmentVariableA(kFaultSwitch, "dialog");
    outcome.Add("dialog", std::to_string(conduvex.configDialog(handle)));
    outcome.Add("release", std::to_string(conduvex.release(handle)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    const HMODULE library = LoadLibraryA("Conduvex.dll");
    if (!library)
        return 6;
    const TConduvex conduvex(library);
    if (!conduvex.Complete())
        return 4;
    g_conduvex = &conduvex;
    TOutcome outcome;
    int result = 2;
    if (std::strcmp(argv[1], "dialog") == 0)
        result = RunDialog(conduvex, outcome);
    for (const TKind& kind : kKinds) {
        if (std::strcmp(argv[1], kind.name) == 0)
            result = RunLinkKind(conduvex, kind, argc > 2 ? argv[2] : nullptr, outcome);
    }
    if (FILE* file = std::fopen("link-fault.txt", "wb")) {
        std::fputs(outcome.lines.c_str(), file);
        std::fclose(file);
    }
    return result;
}
