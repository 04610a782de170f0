#pragma once
#include <atomic>
#include <functional>

// Waking the message thread from any thread, the audio thread included.
namespace platform
{
    // Calls a function on the message thread soon after wake() was called on any thread. wake()
    // takes no lock and allocates nothing: it sets a flag and, for the first call since the
    // function last ran, adds one to an event counter that the message loop watches (one write
    // that never blocks). Wakes made before the function runs give one call; a wake made while it
    // runs gives another. Nothing wakes the message thread otherwise.
    //
    // Made and destroyed on the message thread; the function runs there, never after the object
    // is gone. Should the system refuse the counter (no descriptor left), isReady() is false and
    // wake() does nothing: the owner then has to look for itself.
    class Wakeup
    {
    public:
        explicit Wakeup (std::function<void()> onWake);
        ~Wakeup();

        void wake() noexcept;
        bool isReady() const noexcept { return fd >= 0; }

    private:
        void woken();

        int fd = -1;
        std::atomic<bool> pending { false };
        std::function<void()> callback;

        Wakeup (const Wakeup&) = delete;
        Wakeup& operator= (const Wakeup&) = delete;
    };
}
