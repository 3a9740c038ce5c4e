#include "QtArguments.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korvane::cli {

namespace {

// Options followed by a value in the next argument.
constexpr std::array<std::string_view, 16> kWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "icon",   "name",
    "visual"};
// Options that stand alone.
constexpr std::array<std::string_view, 6> kFlags = {"reverse", "widgetcount", "sync",
                                                    "nograb",  "dograb",      "testability"};
// Options whose value is joined by '='.
constexpr std::array<std::string_view, 3> kJoined = {"style=", "stylesheet=", "qmljsdebugger="};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool onlyQtArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view option = arguments[i];
    if (!option.starts_with('-')) return false;
    option.remove_prefix(option.starts_with("--") ? 2 : 1);
    if (among(kFlags, option)) continue;
    if (std::any_of(kJoined.begin(), kJoined.end(),
                    [&](std::string_view p) { return option.starts_with(p); }))
      continue;
    if (among(kWithValue, option) && i + 1 < arguments.size()) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace korvane::cli
