#pragma once
// A window class of this module registered, or found registered, before the calling thread
// creates a window of it.
#include <windows.h>

// True when the class is there, registered now or before. Threads take turns: under Wine a
// second thread's registration can answer that the class exists before the first has made it
// usable, and a window created then is refused.
bool RegisterWindowClass(const WNDCLASSEXA& windowClass);
