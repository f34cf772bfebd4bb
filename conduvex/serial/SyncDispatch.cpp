/*
 * Runs registered methods on the thread that registered them: each registration gets a
 * message-only window of that thread. SafeSyncCall sends that window a message carrying a call id
 * and the entry id. The record waits in inFlight_ under the call id, so a message arriving after
 * its sender gave up finds nothing and does nothing. An entry runs only while it is enabled and
 * its owner can still take a reference, which is held for the call. Windows of other threads are
 * destroyed by those threads through a posted message, and at unload they go back to the system's
 * procedure.
 */
#include "serial/SyncDispatch.h"

#include "CriticalSection.h"
#include "SentMessages.h"
#include "WindowClass.h"
#include "runtime/FaultReport.h"

#include <map>
#include <set>
#include <utility>

// Linker symbol whose address is this module's base, so OwnModule names this module even inside a
// DLL.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

constexpr UINT kRunEntryMessage = 1281;
constexpr UINT kDestroyWindowMessage = 1282;
constexpr char kWindowClass[] = "ScSafeSyncObjWnd";

struct TSafeSyncEntry {
    // Entries start disabled: a Call fails until SafeSyncSetEnabled turns the entry on.
    bool enabled = false;
    TSafeSyncMethod method;
    // A null owner means no reference is taken around the call.
    TMyInterfacedObject* owner = nullptr;
    HWND window = nullptr;
};

HINSTANCE OwnModule()
{
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

bool OwnedByCallingThread(HWND window)
{
    // A window whose thread has ended yields 0, which never matches the calling thread.
    return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

class TSafeSyncDispatcher {
public:
    TSafeSyncDispatcher() = default;
    TSafeSyncDispatcher(const TSafeSyncDispatcher&) = delete;
    TSafeSyncDispatcher& operator=(const TSafeSyncDispatcher&) = delete;
    ~TSafeSyncDispatcher() { ReleaseWindowsAtUnload(); }

    uint32_t Register(TSafeSyncMethod method, TMyInterfacedObject* owner)
    {
        // Created on the calling thread, which thereby owns the window and runs its calls.
        const HWND window = CreateEntryWindow();
        if (!window)
            return 0;
        TLockGuard guard(lock_);
        // Id 0 is never handed out; Register returns it on failure.
        const uint32_t id = NextId();
        entries_[id] = {false, method, owner, window};
        return id;
    }

    bool Unregister(uint32_t id)
    {
        HWND window = nullptr;
        {
            TLockGuard guard(lock_);
            const auto entry = entries_.find(id);
            if (entry == entries_.end())
                return false;
            window = entry->second.window;
            entries_.erase(entry);
            // Kept in closing_ so an unload can still release it.
            if (!OwnedByCallingThread(window))
                closing_.insert(window);
        }
        // Only its own thread can destroy a window; another asks it to when it next runs
        // messages (a window whose thread has ended is gone already).
        if (OwnedByCallingThread(window))
            DestroyWindow(window);
        else if (!PostMessageA(window, kDestroyWindowMessage, 0, 0))
            Forget(window);
        return true;
    }

    bool SetEnabled(uint32_t id, bool enabled)
    {
        TLockGuard guard(lock_);
        TSafeSyncEntry* entry = Find(id);
        if (!entry)
            return false;
        entry->enabled = enabled;
        return true;
    }

    bool Call(uint32_t id, uint32_t timeoutMs, std::shared_ptr<const void> record)
    {
        HWND window = nullptr;
        uint32_t callId = 0;
        {
            TLockGuard guard(lock_);
            const TSafeSyncEntry* entry = Callable(id);
            if (!entry)
                return false;
            window = entry->window;
            // A fresh id for each call, so a late message of an earlier call finds nothing.
            callId = ++lastCallId_;
            inFlight_[callId] = std::move(record);
        }
        DWORD_PTR result = 0;
        const TSendingScope sending(window);
        // SendMessageTimeoutA returns early if the target thread is hung and otherwise waits at
        // most timeoutMs; from the owning thread the procedure is called directly.
        const bool sent = SendMessageTimeoutA(window, kRunEntryMessage, callId, static_cast<LPARAM>(id),
                                              SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
        TLockGuard guard(lock_);
        // Erased whether or not the method ran, so a message delivered later is stale.
        inFlight_.erase(callId);
        // Success also needs the window and a callable entry after the send; an entry disabled or
        // removed meanwhile counts as failed.
        return sent && IsWindow(window) && Callable(id);
    }

    void RunEntry(uint32_t callId, uint32_t id)
    {
        TSafeSyncMethod method;
        std::shared_ptr<const void> record;
        TIntfPtr<TMyInterfacedObject> pin;
        {
            TLockGuard guard(lock_);
            const auto call = inFlight_.find(callId);
            if (call == inFlight_.end())
                return; // its sender gave up: the call is stale
            record = std::move(call->second);
            inFlight_.erase(call);
            const TSafeSyncEntry* entry = Callable(id);
            if (!entry)
                return;
            if (entry->owner) {
                // An owner that can no longer take a reference is not called; pin holds the
                // reference taken here until RunEntry returns.
                if (!entry->owner->TryAddRef())
                    return;
                pin = TIntfPtr<TMyInterfacedObject>::Attach(entry->owner);
            }
            method = entry->method;
        }
        // Runs outside the lock, so other threads can use the dispatcher meanwhile.
        method(record.get());
    }

    void Forget(HWND window)
    {
        TLockGuard guard(lock_);
        closing_.erase(window);
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    TSafeSyncEntry* Find(uint32_t id)
    {
        const auto entry = entries_.find(id);
        return entry == entries_.end() ? nullptr : &entry->second;
    }

    const TSafeSyncEntry* Callable(uint32_t id)
    {
        const TSafeSyncEntry* entry = Find(id);
        return entry && entry->method && entry->enabled ? entry : nullptr;
    }

    uint32_t NextId()
    {
        do {
            // Wraps past 0 and skips ids still in use.
            ++lastId_;
        } while (lastId_ == 0 || entries_.count(lastId_) != 0);
        return lastId_;
    }

    // The class runs the system's procedure, each window ours: a class left registered after
    // an unload (a window of another thread still open) never leads into unloaded code.
    static HWND CreateEntryWindow()
    {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = OwnModule();
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterWindowClass(windowClass))
            return nullptr;
        // HWND_MESSAGE makes a message-only window, never shown, that only receives sent and
        // posted messages.
        const HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, "", WS_POPUP, 0, 0, 0, 0,
                                            HWND_MESSAGE, nullptr, OwnModule(), nullptr);
        // Each window gets this module's procedure only after creation.
        if (window)
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
        return window;
    }

    // A window handle kept from a thread that has ended may since name another window.
    static bool IsEntryWindow(HWND window)
    {
        // One character longer than our name, so a longer class name is copied with one extra
        // character and cannot compare equal.
        char className[sizeof kWindowClass + 1] = {};
        return IsWindow(window) && GetClassNameA(window, className, sizeof className) > 0 &&
               lstrcmpA(className, kWindowClass) == 0 &&
               reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)) == OwnModule();
    }

    // What is still open on other threads goes back to the system's procedure, which closes it
    // when that thread next runs messages.
    void ReleaseWindowsAtUnload()
    {
        std::set<HWND> windows;
        {
            TLockGuard guard(lock_);
            // Both the windows of removed entries and those of live entries are released.
            windows.swap(closing_);
            for (const auto& [id, entry] : entries_)
                windows.insert(entry.window);
            entries_.clear();
        }
        for (const HWND window : windows) {
            if (!IsEntryWindow(window))
                continue;
            if (OwnedByCallingThread(window)) {
                DestroyWindow(window);
                continue;
            }
            // Back to DefWindowProcA, so later messages never enter this module; its WM_CLOSE
            // handling destroys the window.
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        UnregisterClassA(kWindowClass, OwnModule());
    }

    TCriticalSection lock_;
    std::map<uint32_t, TSafeSyncEntry> entries_;
    // Windows of unregistered entries that their threads have not destroyed yet.
    std::set<HWND> closing_;
    uint32_t lastId_ = 0;
    uint32_t lastCallId_ = 0;
    // Records of calls sent but not yet run or given up.
    std::map<uint32_t, std::shared_ptr<const void>> inFlight_;
};

TSafeSyncDispatcher& Dispatcher()
{
    static TSafeSyncDispatcher dispatcher;
    return dispatcher;
}

// A failing method is reported and loses its one call; later calls are handled as usual.
LRESULT CALLBACK TSafeSyncDispatcher::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return RunWindowProc(
        window,
        [&]() -> LRESULT {
            switch (message) {
            case kRunEntryMessage:
                // Call id and entry id arrive in wParam and lParam as Call packed them.
                Dispatcher().RunEntry(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
                return 0;
            case kDestroyWindowMessage:
                // Posted by Unregister from another thread.
                DestroyWindow(window);
                return 0;
            case WM_NCDESTROY:
                // The last message of any window, however it was destroyed, removes it from
                // closing_ before the default handling.
                Dispatcher().Forget(window);
                break;
            default:
                break;
            }
            return DefWindowProcA(window, message, wParam, lParam);
        },
        [](std::exception_ptr) -> LRESULT { return 0; });
}

} // namespace

uint32_t SafeSyncRegister(TSafeSyncMethod method, TMyInterfacedObject* owner)
{
    // Returns 0 when no window could be created.
    return Dispatcher().Register(method, owner);
}

bool SafeSyncUnregister(uint32_t id)
{
    return Dispatcher().Unregister(id);
}

bool SafeSyncSetEnabled(uint32_t id, bool enabled)
{
    return Dispatcher().SetEnabled(id, enabled);
}

bool SafeSyncCall(uint32_t id, uint32_t timeoutMs, std::shared_ptr<const void> record)
{
    return Dispatcher().Call(id, timeoutMs, std::move(record));
}
