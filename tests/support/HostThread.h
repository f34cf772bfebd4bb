#pragma once
// A thread of a host with a message loop: it runs the work handed to it, in order, and its
// messages in between. It can be made to work without running messages for a while, as a
// thread inside a long call does, and be ended while what it made lives on.
#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class THostThread {
public:
    THostThread() : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), thread_([this] { Loop(); })
    {
        id_ = Run([] { return GetCurrentThreadId(); });
    }
    ~THostThread()
    {
        End();
        CloseHandle(wake_);
    }
    THostThread(const THostThread&) = delete;
    THostThread& operator=(const THostThread&) = delete;

    DWORD Id() const { return id_; }

    // Runs the work on this thread; returns its result once it has run.
    template <class Work>
    auto Run(Work work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        Post([&task] { task(); });
        return result.get();
    }
    // Returns at once; the thread then works `ms` without running its messages.
    void Busy(DWORD ms)
    {
        Post([ms] { Sleep(ms); });
    }
    // Once the work handed over so far has run.
    void End()
    {
        if (!thread_.joinable())
            return;
        Post({});
        thread_.join();
    }

private:
    void Post(std::function<void()> work)
    {
        const std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
        SetEvent(wake_);
    }

    // An empty work ends the loop.
    void Loop()
    {
        for (;;) {
            // Also for messages that the work's own waits saw and left in the queue.
            MsgWaitForMultipleObjectsEx(1, &wake_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            std::deque<std::function<void()>> work;
            {
                const std::lock_guard guard(lock_);
                work.swap(queue_);
            }
            for (const auto& step : work) {
                if (!step)
                    return;
                step();
            }
        }
    }

    HANDLE wake_;
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    DWORD id_ = 0;
    std::thread thread_;
};
