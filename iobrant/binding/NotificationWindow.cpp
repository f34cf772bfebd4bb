/*
 * Creates a hidden message-only window whose class is registered with the module that holds this
 * code, and stores a caller value in its GWLP_USERDATA slot for the window procedure to read.
 * Construction registers the class and then creates the window, throwing EConduvexError with
 * kErrApi if either step fails. Destruction clears the slot first and then ends the window on its
 * own thread.
 */
#include "binding/NotificationWindow.h"

#include "ConduvexError.h"
#include "WindowClass.h"

namespace {

// The module this code lives in (Iobrant.dll, or a test program).
HINSTANCE OwnModule()
{
    // A failed lookup leaves module null.
    HMODULE module = nullptr;
    // FROM_ADDRESS finds the module that contains this function, and UNCHANGED_REFCOUNT means no
    // FreeLibrary is owed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &module);
    return module;
}

void RegisterOnce(const char* className, WNDPROC procedure)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = OwnModule();
    windowClass.lpszClassName = className;
    if (!RegisterWindowClass(windowClass))
        throw EConduvexError(std::string("Can not register window class ") + className, kErrApi);
}

} // namespace

TNotificationWindow::TNotificationWindow(const char* className, WNDPROC procedure, LONG_PTR userData)
{
    RegisterOnce(className, procedure);
    // HWND_MESSAGE makes a message-only window: it has no size, is never shown and only receives
    // messages.
    window_ = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, OwnModule(), nullptr);
    if (!window_)
        throw EConduvexError(std::string("Can not create window of class ") + className, kErrApi);
    SetWindowLongPtrA(window_, GWLP_USERDATA, userData);
}

TNotificationWindow::~TNotificationWindow()
{
    // Cleared first so that any message still handled reads 0 instead of an object being
    // destroyed.
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    // DestroyWindow works only on the creating thread, so from any other thread the window is sent
    // WM_CLOSE instead.
    if (GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId())
        DestroyWindow(window_);
    else
        PostMessageA(window_, WM_CLOSE, 0, 0);
}

void TNotificationWindow::ForgetClass(const char* className)
{
    ::UnregisterClassA(className, OwnModule());
}
