/* The chosen crash sites of the report tests, in a module of their own that carries its debug
   information, so that the reports name them. */
__declspec(dllexport) void CrashSiteA(void* unused)
{
    volatile int sum = 0;
    (void)unused;
    for (int i = 0; i < 3; ++i)
        sum += i;
    *(volatile int*)0 = sum;
}

__declspec(dllexport) void CrashSiteB(void* unused)
{
    volatile int product = 1;
    (void)unused;
    for (int i = 1; i < 4; ++i)
        product *= i;
    *(volatile int*)0 = product;
}

/* The system's raising routine, which never returns. */
__declspec(dllimport) __attribute__((noreturn)) void __stdcall RaiseException(unsigned long code, unsigned long flags,
                                                                              unsigned long count,
                                                                              const void* arguments);

/* Ends in a raising call: what lies after it in the image is padding and the next function. */
__declspec(dllexport) void CrashSiteRaising(void* unused)
{
    volatile int sum = 0;
    (void)unused;
    *(volatile int*)0 = sum;
    RaiseException(0xE0000001, 0, 0, 0);
}

__declspec(dllexport) void CrashSiteAfterRaising(void* unused)
{
    volatile int difference = 9;
    (void)unused;
    *(volatile int*)0 = difference - 1;
}
