#include "support/FailingReads.h"

#include <cerrno>
#include <cstddef>
#include <thread>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace vzdtest
{
    namespace
    {
       #if defined (__x86_64__)
        constexpr juce::uint32 thisArch = AUDIT_ARCH_X86_64;
       #elif defined (__aarch64__)
        constexpr juce::uint32 thisArch = AUDIT_ARCH_AARCH64;
       #else
        #error "FailingReads: the filter is written for x86_64 and aarch64"
       #endif

        // The 32-bit halves of pread64's arguments (little-endian): the count asked for (its third)
        // and the offset (its fourth).
        constexpr juce::uint32 countLow = (juce::uint32) offsetof (seccomp_data, args[2]);
        constexpr juce::uint32 offsetLow = (juce::uint32) offsetof (seccomp_data, args[3]);
        constexpr juce::uint32 offsetHigh = offsetLow + 4;

        // Fails each pread64 whose bytes would reach past `from` (offset + count > from, worked
        // out in 32 bits: for files of less than 2 GiB).
        bool installFilter (juce::uint32 from)
        {
            sock_filter program[] {
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (juce::uint32) offsetof (seccomp_data, arch)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, thisArch, 0, 9),                // other ABI: allow
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (juce::uint32) offsetof (seccomp_data, nr)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, (juce::uint32) __NR_pread64, 0, 7), // other call: allow
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetHigh),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 6),                       // past 4 GiB: fail
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, countLow),
                BPF_STMT (BPF_MISC | BPF_TAX, 0),
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetLow),
                BPF_STMT (BPF_ALU | BPF_ADD | BPF_X, 0),
                BPF_JUMP (BPF_JMP | BPF_JGT | BPF_K, from, 1, 0),                    // reaches past: fail
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
            };
            const sock_fprog filter { (unsigned short) (sizeof (program) / sizeof (program[0])), program };
            return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
        }

        // Fails each read (the call without an offset) with EIO.
        bool installPlainReadFilter()
        {
            sock_filter program[] {
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (juce::uint32) offsetof (seccomp_data, arch)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, thisArch, 0, 3),                // other ABI: allow
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (juce::uint32) offsetof (seccomp_data, nr)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, (juce::uint32) __NR_read, 0, 1),    // other call: allow
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            const sock_fprog filter { (unsigned short) (sizeof (program) / sizeof (program[0])), program };
            return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
        }
    }

    bool runWithPlainReadsFailing (const std::function<void()>& work)
    {
        bool ran = false;
        std::thread reader ([&]
        {
            if (! installPlainReadFilter())
                return;
            work();
            ran = true;
        });
        reader.join();
        return ran;
    }

    bool runWithReadsFailingPast (juce::int64 from, const std::function<void()>& work)
    {
        bool ran = false;
        // the filter stays with the thread that installs it, and goes with it
        std::thread reader ([&]
        {
            if (from < 0 || from >= ((juce::int64) 1 << 31) || ! installFilter ((juce::uint32) from))
                return;
            work();
            ran = true;
        });
        reader.join();
        return ran;
    }
}
