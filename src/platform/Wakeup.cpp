#include "platform/Wakeup.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform
{
    Wakeup::Wakeup (std::function<void()> onWake) : callback (std::move (onWake))
    {
        fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd >= 0)
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { woken(); });
    }

    Wakeup::~Wakeup()
    {
        if (fd >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            ::close (fd);
        }
    }

    void Wakeup::wake() noexcept
    {
        if (fd < 0 || pending.exchange (true))
            return;
        const std::uint64_t one = 1;
        // Only a counter at its limit refuses the write, and then the loop is woken already.
        [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
    }

    void Wakeup::woken()
    {
        std::uint64_t count = 0;
        while (::read (fd, &count, sizeof (count)) < 0 && errno == EINTR)
        {
        }
        // Cleared before the call: a wake made while the function runs wakes the loop again.
        pending.store (false);
        if (callback)
            callback();
    }
}
