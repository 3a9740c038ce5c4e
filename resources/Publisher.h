// The publisher's details, kept in this one place: a publisher who ships Korvane sets their own
// web site, mail address, payment page and account identifiers here. The values below use the
// reserved example domain and plain placeholders that belong to nobody.
#pragma once

#include <array>
#include <string_view>

namespace korvane::publisher {

// The publisher's web site, opened by the main window's siteLink and the About dialog's web-site
// link.
inline constexpr std::string_view kWebSite = "https://www.example.org/korvane";
// The publisher's mail address, shown by the About dialog's mail link.
inline constexpr std::string_view kEMail = "korvane@example.org";
// The page where users can support the developer, opened by the About dialog's support link.
inline constexpr std::string_view kPaymentAddress = "https://www.example.org/korvane/support";
// The four payment account identifiers listed in the About dialog's account list.
inline constexpr std::array<std::string_view, 4> kPaymentAccounts = {
    "EXAMPLE-ACCOUNT-1", "EXAMPLE-ACCOUNT-2", "EXAMPLE-ACCOUNT-3", "EXAMPLE-ACCOUNT-4"};
// The caption of the main window's siteLink, inviting the user to the publisher's web site.
inline constexpr std::string_view kInvitationText = "Visit the Korvane web site";

}  // namespace korvane::publisher
