// The publisher's details, kept in this one place: a publisher who ships Korvane sets their own
// web site, mail address and licence statement here. The addresses below use the reserved example
// domain, which belongs to nobody.
#pragma once

#include <string_view>

namespace korvane::publisher {

// The publisher's web site, opened by the main window's siteLink and the About dialog's web-site
// link.
inline constexpr std::string_view kWebSite = "https://www.example.org/korvane";
// The publisher's mail address, shown by the About dialog's mail link.
inline constexpr std::string_view kEMail = "korvane@example.org";
// What the About dialog says of the licence. This copy declares none (debian/copyright: all rights
// reserved); a publisher who ships Korvane under a licence names it here.
inline constexpr std::string_view kLicence =
    "No licence has been declared for this copy: all rights are reserved by Quibrant.";
// The caption of the main window's siteLink, inviting the user to the publisher's web site.
inline constexpr std::string_view kInvitationText = "Visit the Korvane web site";

}  // namespace korvane::publisher
