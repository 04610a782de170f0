#pragma once

// The maker's update site: the one https host that serves the update feed ("/updates.json") and
// the installers. Change the host here, and only here, to point the program at the real site.
// The placeholder lies under the ".example" top-level domain, which is reserved for examples and
// never resolves, so a build nobody has configured asks no real server for anything.
namespace otupdate
{
    inline constexpr const char* updateSiteHost = "updates.orvotech.example";

    // This program as the feed names it, and the version it asks about.
    inline constexpr const char* desktopProductId = "vazidodu-desktop";
    inline constexpr const char* runningVersion = "1.3.0";

    // The maker's web site, support mailbox and tip page, linked from the About window
    // (placeholders under ".example" as above).
    inline constexpr const char* makerSiteRoot = "https://www.orvotech.example";
    inline constexpr const char* supportMailbox = "support@orvotech.example";
    inline constexpr const char* tipPageUrl = "https://tips.orvotech.example/orvotech";
}
