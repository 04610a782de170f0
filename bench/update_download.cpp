// Installer download figures: an installer of the given size fetched by AppUpdater from a
// loopback HTTP server (the update tests' own), written to the downloads folder and checked
// (size and SHA-256), against the check alone and against curl fetching the same file; and the
// launch's sealed copy of the installer in memory, made and then checked.
// Prints figures; never a test.
//
//   bench_update_download [megabytes]     default 64
#include "platform/InstallerLaunch.h"
#include "update/AppUpdater.h"
#include "update/UpdateSite.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "BenchTiming.h"

namespace
{
    using benchtiming::nowSeconds;

    struct Server
    {
        juce::ChildProcess process;
        int port = 0;

        bool start (const juce::File& work)
        {
            const auto script = juce::File (VAZIDODU_SOURCE_DIR).getChildFile ("tests/update/feed_server.py");
            const auto portFile = work.getChildFile ("port");
            if (! process.start (juce::StringArray { "python3", script.getFullPathName(), work.getChildFile ("files").getFullPathName(),
                                                     portFile.getFullPathName(), work.getChildFile ("requests.log").getFullPathName() }, 0))
                return false;
            for (int i = 0; i < 500 && ! portFile.existsAsFile(); ++i)
                juce::Thread::sleep (10);
            port = portFile.loadFileAsString().trim().getIntValue();
            return port > 0;
        }

        ~Server() { process.kill(); }
    };
}

int main (int argc, char** argv)
{
    const int megabytes = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 64;
    juce::ScopedJuceInitialiser_GUI juce;
    setenv ("no_proxy", "127.0.0.1", 1);

    auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vzd-bench-update", "", false);
    work.getChildFile ("files").createDirectory();
    setenv ("ORVOTECH_UPDATE_DIR", work.getChildFile ("updates").getFullPathName().toRawUTF8(), 1);

    // The installer: pseudo-random bytes (nothing compresses on the way).
    const auto installer = work.getChildFile ("files/setup.bin");
    {
        juce::Random random (1234);
        juce::HeapBlock<juce::uint32> block (262144);
        juce::FileOutputStream out (installer);
        for (int i = 0; i < megabytes; ++i)
        {
            for (int k = 0; k < 262144; ++k)
                block[k] = (juce::uint32) random.nextInt();
            out.write (block.get(), 1048576);
        }
    }

    // The digest as the check takes it (through a 64 KiB buffer), and as JUCE takes a file by
    // itself (64 bytes per read).
    double t0 = nowSeconds();
    juce::String sha;
    {
        juce::FileInputStream in (installer);
        juce::BufferedInputStream buffered (in, 65536);
        sha = juce::SHA256 (buffered).toHexString();
    }
    const double hashSeconds = nowSeconds() - t0;
    t0 = nowSeconds();
    const auto unbuffered = juce::SHA256 (installer).toHexString();
    const double unbufferedSeconds = nowSeconds() - t0;
    if (unbuffered != sha)
        return 1;

    Server server;
    if (! server.start (work))
    {
        std::fprintf (stderr, "python3 could not serve the installer\n");
        return 1;
    }
    const auto url = "http://127.0.0.1:" + juce::String (server.port) + "/files/setup.bin";

    otupdate::Release release;
    release.productId = otupdate::desktopProductId;
    release.name = "VAZI DODU";
    release.version = "1.4.0";
    release.url = url;
    release.sha256 = sha;
    release.size = installer.getSize();

    double best = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        AppUpdater updater;
        t0 = nowSeconds();
        updater.start (release);
        while (updater.isBusy())
            juce::Thread::sleep (1);
        const double seconds = nowSeconds() - t0;
        if (updater.state.load() != AppUpdater::ready)
        {
            std::fprintf (stderr, "download failed: %s\n", updater.getMessage().toRawUTF8());
            return 1;
        }
        best = juce::jmin (best, seconds);
    }

    // What the launch does before it starts the installer: copy it into sealed memory, then take
    // the copy's digest.
    double copyBest = 1e9, copyHashBest = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        const auto file = platform::FileHandle::openRegularFile (platform::FileHandle::openFolder (installer.getParentDirectory()),
                                                                 installer.getFileName());
        t0 = nowSeconds();
        const auto copy = platform::makeSealedCopy (file, release.size + 1);
        const double copied = nowSeconds() - t0;
        auto in = copy.createInputStream();
        if (in == nullptr)
        {
            std::fprintf (stderr, "no sealed copy\n");
            return 1;
        }
        juce::BufferedInputStream buffered (*in, 65536);
        if (juce::SHA256 (buffered).toHexString() != sha)
            return 1;
        copyBest = juce::jmin (copyBest, copied);
        copyHashBest = juce::jmin (copyHashBest, nowSeconds() - t0);
    }

    double curlBest = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        juce::ChildProcess curl;
        t0 = nowSeconds();
        curl.start (juce::StringArray { "curl", "-s", "-o", work.getChildFile ("curl.bin").getFullPathName(), url });
        curl.waitForProcessToFinish (120000);
        curlBest = juce::jmin (curlBest, nowSeconds() - t0);
    }

    std::printf ("installer %d MB\n", megabytes);
    std::printf ("  SHA-256 of the file, buffered   %8.1f ms  (%6.0f MB/s)\n", hashSeconds * 1000.0, megabytes / hashSeconds);
    std::printf ("  SHA-256 of the file, 64 B reads %8.1f ms  (%6.0f MB/s)\n", unbufferedSeconds * 1000.0, megabytes / unbufferedSeconds);
    std::printf ("  AppUpdater download + check     %8.1f ms  (%6.0f MB/s)\n", best * 1000.0, megabytes / best);
    std::printf ("  sealed copy for the launch      %8.1f ms  (%6.0f MB/s)\n", copyBest * 1000.0, megabytes / copyBest);
    std::printf ("  sealed copy + its SHA-256       %8.1f ms  (%6.0f MB/s)\n", copyHashBest * 1000.0, megabytes / copyHashBest);
    std::printf ("  curl download alone             %8.1f ms  (%6.0f MB/s)\n", curlBest * 1000.0, megabytes / curlBest);

    work.deleteRecursively();
    return 0;
}
