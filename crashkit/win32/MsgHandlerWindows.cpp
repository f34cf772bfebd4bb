/*
 * Gives each thread a hidden tool window of its own and runs, for each message it receives, the
 * handlers registered for that message. A handler is a plain procedure or an object's method. One
 * mutex-guarded list of per-thread entries is shared by all threads, but a window is only ever
 * created by the thread it belongs to. A window is closed once its last handler goes, directly on
 * its own thread or by a posted WM_CLOSE from elsewhere. At static destruction the list is
 * released and a flag makes the public functions and the window procedure do nothing more.
 */
#include "win32/MsgHandlerWindows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "text/NumberFormat.h"
#include "win32/CurrentExceptionReport.h"
#include "win32/OwnModule.h"

namespace {

constexpr UINT kFirstFreeMessage = 1024;
constexpr UINT kFirstHandledRange = 536;
// Below the range, the messages that may be broadcast to top-level windows.
constexpr std::array<UINT, 18> kHandledSystemMessages = {17, 18, 21, 22, 23, 26, 27, 28, 29,
                                                         30, 42, 65, 72, 74, 80, 81, 84, 126};

// Calls the procedure when one is set, else the method; the public functions set only one of them.
struct THandler {
    UINT message;
    TMsgHandlerProc procedure;
    TMsgHandlerMethod method;

    // Same message and callee: Add refuses such a duplicate, and Delete with a nonzero message
    // removes only it.
    bool SameAs(const THandler& other) const
    {
        return message == other.message && procedure == other.procedure && method.code == other.method.code &&
               method.object == other.method.object;
    }
    // Ignores the message, for Delete with message 0, which removes the callee from every message.
    bool SameCallee(const THandler& other) const
    {
        return procedure == other.procedure && method.code == other.method.code && method.object == other.method.object;
    }
    void Call(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) const
    {
        if (procedure)
            procedure(window, msg, wParam, lParam, result);
        else if (method.code)
            method.code(method.object, window, msg, wParam, lParam, result);
    }
};

struct TWindowEntry {
    DWORD threadId;
    HWND window;
    std::vector<THandler> handlers;
    std::wstring className;
};

LRESULT CALLBACK HandlerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The thread id and the address of GetMsgHandlerWindow, in hex, form the name, so each thread, and
// each copy of this code loaded at its own address, registers a class of its own.
std::wstring ClassNameFor(DWORD threadId)
{
    const std::string name = "zelToolsMsgHandlerWindow" + IntToHexStrA(threadId, 1, '0') +
                             Int64ToHexStrA(reinterpret_cast<uintptr_t>(&GetMsgHandlerWindow), 1, '0');
    return std::wstring(name.begin(), name.end());
}

// Messages failing this test never reach handlers, though default processing still runs for them.
bool IsHandledMessage(UINT message)
{
    return message >= kFirstHandledRange ||
           std::find(kHandledSystemMessages.begin(), kHandledSystemMessages.end(), message) !=
               kHandledSystemMessages.end();
}

// Lets the message through the system's message filter from lower-privileged senders. The
// functions are looked up at run time: the per-window form is preferred, the process-wide one is
// the fallback, and with neither nothing changes.
void AllowThroughMessageFilter(HWND window, UINT message)
{
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return;
    using TFilterEx = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    using TFilter = BOOL(WINAPI*)(UINT, DWORD);
    constexpr DWORD kAllow = 1;
    if (const auto filterEx = reinterpret_cast<TFilterEx>(
            reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx"))))
        filterEx(window, message, kAllow, nullptr);
    else if (const auto filter = reinterpret_cast<TFilter>(
                 reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter"))))
        filter(message, kAllow);
}

// Set once the list is gone at unload: later calls find no window.
std::atomic<bool> windowsReleased{false};

// Window, Add and Delete release lock_ around calls that can send messages, since
// HandlerWindowProc takes it again and std::mutex is not recursive.
class THandlerWindows {
public:
    // Runs at static destruction; once the flag is set, the public functions and the window
    // procedure no longer touch the destroyed list.
    ~THandlerWindows()
    {
        Release();
        windowsReleased = true;
    }

    HWND Window(DWORD threadId, bool create)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (const TWindowEntry* entry = Find(threadId))
            return entry->window;
        // Only the thread itself creates its window, since a window receives its messages on the
        // thread that created it; so two creations for one thread cannot overlap while the lock is
        // released.
        if (!create || threadId != GetCurrentThreadId())
            return nullptr;
        guard.unlock();
        // Created outside the lock: creation sends messages to the new window.
        TWindowEntry entry{threadId, nullptr, {}, ClassNameFor(threadId)};
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = HandlerWindowProc;
        windowClass.hInstance = OwnModule();
        windowClass.lpszClassName = entry.className.c_str();
        // A class still registered under the same name, as after a window was closed from another
        // thread, is reused.
        if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return nullptr;
        entry.window = CreateWindowExW(WS_EX_TOOLWINDOW, entry.className.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                       nullptr, windowClass.hInstance, nullptr);
        if (!entry.window) {
            UnregisterClassW(entry.className.c_str(), windowClass.hInstance);
            return nullptr;
        }
        guard.lock();
        entries_.push_back(std::move(entry));
        return entries_.back().window;
    }

    UINT Add(const THandler& wanted, DWORD threadId)
    {
        // Creates the caller's own window when it has none; another thread without a window gets
        // none, and Add returns 0.
        const HWND window = Window(threadId, true);
        if (!window)
            return 0;
        THandler handler = wanted;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            TWindowEntry* entry = Find(threadId);
            if (!entry)
                return 0;
            if (handler.message == 0)
                handler.message = FirstFreeMessage(*entry);
            // The same callee on the same message is refused with 0, so each pair runs once per
            // message.
            for (const THandler& present : entry->handlers) {
                if (present.SameAs(handler))
                    return 0;
            }
            entry->handlers.push_back(handler);
        }
        AllowThroughMessageFilter(window, handler.message);
        return handler.message;
    }

    void Delete(const THandler& unwanted, DWORD threadId)
    {
        HWND emptied = nullptr;
        std::wstring className;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            TWindowEntry* entry = Find(threadId);
            if (!entry)
                return;
            auto& handlers = entry->handlers;
            // Walks from the end and moves the last handler into a removed slot; that handler has
            // already been checked, so none is skipped.
            for (size_t i = handlers.size(); i-- > 0;) {
                const bool matches = unwanted.message == 0 ? handlers[i].SameCallee(unwanted) : handlers[i].SameAs(unwanted);
                if (matches) {
                    handlers[i] = handlers.back();
                    handlers.pop_back();
                }
            }
            // Once the last handler goes, the entry leaves the list under the lock, and the window
            // is closed after the lock is released.
            if (!handlers.empty() || !IsWindow(entry->window))
                return;
            emptied = entry->window;
            className = entry->className;
            Remove(emptied);
        }
        Close(emptied, className, threadId);
    }

    // Returns a copy, so handlers run without the lock and may add or delete handlers while the
    // window procedure goes through the list.
    std::vector<THandler> HandlersOf(HWND window)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        for (const TWindowEntry& entry : entries_) {
            if (entry.window == window)
                return entry.handlers;
        }
        return {};
    }

    // A window destroyed by anyone leaves the list.
    void Forget(HWND window)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        Remove(window);
    }

    void Release()
    {
        // The list is taken out and emptied under the lock; each window is then closed without it.
        std::vector<TWindowEntry> entries;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            entries.swap(entries_);
        }
        for (const TWindowEntry& entry : entries) {
            if (!IsWindow(entry.window))
                continue;
            // Another thread's window gets the default procedure, so that messages it handles
            // before the posted WM_CLOSE no longer enter HandlerWindowProc.
            if (entry.threadId != GetCurrentThreadId())
                SetWindowLongPtrW(entry.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
            Close(entry.window, entry.className, entry.threadId);
        }
    }

private:
    TWindowEntry* Find(DWORD threadId)
    {
        for (TWindowEntry& entry : entries_) {
            if (entry.threadId == threadId)
                return &entry;
        }
        return nullptr;
    }

    void Remove(HWND window)
    {
        std::erase_if(entries_, [window](const TWindowEntry& entry) { return entry.window == window; });
    }

    static UINT FirstFreeMessage(const TWindowEntry& entry)
    {
        // Counts up past each number already used in this thread's list: with handlers on 1024 and
        // 1025 it gives 1026.
        UINT message = kFirstFreeMessage;
        while (std::any_of(entry.handlers.begin(), entry.handlers.end(),
                           [message](const THandler& handler) { return handler.message == message; }))
            ++message;
        return message;
    }

    static void Close(HWND window, const std::wstring& className, DWORD ownerThread)
    {
        // On the owner thread the window is destroyed and its class unregistered at once; another
        // thread can only post WM_CLOSE, which default processing turns into destruction on the
        // owner thread, and the class stays registered.
        if (ownerThread == GetCurrentThreadId()) {
            DestroyWindow(window);
            UnregisterClassW(className.c_str(), OwnModule());
        } else {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }

    std::mutex lock_;
    std::vector<TWindowEntry> entries_;
};

THandlerWindows& HandlerWindows()
{
    // Built on first use, which the language makes thread-safe, and destroyed at static
    // destruction.
    static THandlerWindows windows;
    return windows;
}

DWORD ThreadOrCaller(DWORD threadId)
{
    // 0 stands for the calling thread.
    return threadId != 0 ? threadId : GetCurrentThreadId();
}

LRESULT CALLBACK HandlerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Default processing always runs first; handlers get its result by reference and may replace
    // it.
    LRESULT result = IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                             : DefWindowProcA(window, message, wParam, lParam);
    // After static destruction the list is gone, so only default processing remains.
    if (windowsReleased)
        return result;
    try {
        // WM_NCDESTROY is a window's last message, so its entry leaves the list whoever destroyed
        // the window.
        if (message == WM_NCDESTROY) {
            HandlerWindows().Forget(window);
        } else if (IsHandledMessage(message)) {
            for (const THandler& handler : HandlerWindows().HandlersOf(window)) {
                if (handler.message == message)
                    handler.Call(window, message, wParam, lParam, result);
            }
        }
    } catch (...) {
        ReportCurrentException(); // nothing may leave a window procedure
    }
    return result;
}

} // namespace

HWND GetMsgHandlerWindow(DWORD threadId)
{
    if (windowsReleased)
        return nullptr;
    // Creates a window only when threadId is the caller's; for another thread only an existing
    // window is returned.
    return HandlerWindows().Window(ThreadOrCaller(threadId), true);
}

UINT AddMsgHandler(TMsgHandlerProc procedure, UINT message, DWORD threadId)
{
    if (!procedure || windowsReleased)
        return 0;
    // The message number in use, or 0 for no procedure, a refused duplicate or no window.
    return HandlerWindows().Add({message, procedure, {}}, ThreadOrCaller(threadId));
}

UINT AddMsgHandler(TMsgHandlerMethod method, UINT message, DWORD threadId)
{
    if (!method.code || windowsReleased)
        return 0;
    return HandlerWindows().Add({message, nullptr, method}, ThreadOrCaller(threadId));
}

void DelMsgHandler(TMsgHandlerProc procedure, UINT message, DWORD threadId)
{
    if (windowsReleased)
        return;
    // With message 0, the procedure is removed from all of its messages.
    HandlerWindows().Delete({message, procedure, {}}, ThreadOrCaller(threadId));
}

void DelMsgHandler(TMsgHandlerMethod method, UINT message, DWORD threadId)
{
    if (windowsReleased)
        return;
    HandlerWindows().Delete({message, nullptr, method}, ThreadOrCaller(threadId));
}

void ReleaseMsgHandlerWindows()
{
    if (windowsReleased)
        return;
    HandlerWindows().Release();
}
