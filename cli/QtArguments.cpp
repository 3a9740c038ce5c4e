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

// The option's name without its one or two leading dashes; empty for what is no option.
std::string_view optionName(std::string_view option) {
  if (!option.starts_with('-')) return {};
  option.remove_prefix(option.starts_with("--") ? 2 : 1);
  return option;
}

}  // namespace

std::size_t qtOptionLength(const std::vector<std::string>& arguments, std::size_t at) {
  if (at >= arguments.size()) return 0;
  const std::string_view option = optionName(arguments[at]);
  if (option.empty()) return 0;
  if (among(kFlags, option)) return 1;
  if (std::any_of(kJoined.begin(), kJoined.end(),
                  [&](std::string_view p) { return option.starts_with(p); }))
    return 1;
  if (among(kWithValue, option) && at + 1 < arguments.size()) return 2;
  return 0;
}

bool isQtOptionWithValue(const std::string& argument) {
  const std::string_view option = optionName(argument);
  return !option.empty() && among(kWithValue, option);
}

bool onlyQtArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  for (std::size_t i = 0; i < arguments.size();) {
    const std::size_t length = qtOptionLength(arguments, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace korvane::cli
