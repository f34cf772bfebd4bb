/* A host of Conduvex.dll built as C programs commonly are: optimised, without a frame pointer and
   without debug information that the library reads. A function of its own, called by main or by
   a worker thread's routine, makes an export fault through a pointer from GetProcAddress. It
   writes into link-fault.txt the last error that the export left, and into host-frames.txt what
   the report's stack must list: the export's name, the calling function's start, then the return
   address into its caller and what follows that, most recent first. Built with PLAIN_HOST_IMPORTS,
   it calls the exports through its import table instead.

     PlainCHost KIND   KIND: enum-... (ciEnumHandles) or text-... (LastErrorText), ending in
                       -worker to call from a worker thread */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "conduvex.h"

static HMODULE library;
static const char* kind;
/* What the stack lists below the calling function's caller: where main returns to in the C
   runtime's start, or the worker's routine itself as the start of its thread. */
static void* callersCaller;

static void WriteLastError(void)
{
    PFN_LastError lastError = (PFN_LastError)(void (*)(void))GetProcAddress(library, "LastError");
    PFN_LastErrorText lastErrorText = (PFN_LastErrorText)(void (*)(void))GetProcAddress(library, "LastErrorText");
    char text[512] = {0};
    int32_t length = sizeof text;
    FILE* file = fopen("link-fault.txt", "wb");
    if (!file)
        return;
    lastErrorText(text, &length);
    fprintf(file, "error=%u %s\n", (unsigned)lastError(), text);
    fclose(file);
}

__attribute__((noinline)) int CallFaultingExport(void)
{
    int32_t result;
    FILE* file;
    const char* called = strncmp(kind, "enum", 4) == 0 ? "ciEnumHandles" : "LastErrorText";
#ifdef PLAIN_HOST_IMPORTS
    result = called[0] == 'c' ? ciEnumHandles(NULL, (int32_t*)0x10)
                              : (int32_t)LastErrorText((char*)0x10, (int32_t*)0x10);
#else
    if (called[0] == 'c') {
        PFN_ciEnumHandles enumHandles =
            (PFN_ciEnumHandles)(void (*)(void))GetProcAddress(library, "ciEnumHandles");
        result = enumHandles(NULL, (int32_t*)0x10);
    } else {
        PFN_LastErrorText lastErrorText =
            (PFN_LastErrorText)(void (*)(void))GetProcAddress(library, "LastErrorText");
        result = (int32_t)lastErrorText((char*)0x10, (int32_t*)0x10);
    }
#endif
    file = fopen("host-frames.txt", "wb");
    if (file) {
        fprintf(file, "%s\n%p\n%p\n%p\n", called, (void*)&CallFaultingExport, __builtin_return_address(0),
                callersCaller);
        fclose(file);
    }
    return result;
}

__attribute__((noinline)) DWORD WINAPI Worker(void* unused)
{
    (void)unused;
    callersCaller = (void*)&Worker;
    CallFaultingExport();
    WriteLastError();
    return 0;
}

int main(int argc, char** argv)
{
    HANDLE worker;
    if (argc < 2)
        return 2;
    kind = argv[1];
    library = LoadLibraryA("Conduvex.dll");
    if (!library)
        return 6;
    if (strstr(kind, "-worker")) {
        worker = CreateThread(NULL, 0, Worker, NULL, 0, NULL);
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
        return 0;
    }
    callersCaller = __builtin_return_address(0);
    CallFaultingExport();
    WriteLastError();
    return 0;
}
