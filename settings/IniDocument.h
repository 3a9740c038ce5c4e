// The settings file's text: an INI file of sections and `name=value` lines, every value kept as
// the text it is (a value is never turned into anything but a string here). Parsing and writing
// are the only definitions of the file's format; the desktop program and the command line both
// read the file through them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::settings {

class IniDocument {
 public:
  // Lines are split at LF and trimmed of ASCII blanks (so CR LF files read alike); empty lines
  // and lines starting with ';' or '#' are skipped; "[Name]" starts a section ("General" is the
  // section of names before any); "name=value" splits at the first '='; a value in double quotes
  // loses them. A later line of the same name wins. Nothing in the text is ever an error.
  static IniDocument parse(std::string_view text);
  // Sections in name order, each "[Name]" followed by its "name=value" lines in name order, one
  // empty line between sections; line breaks inside a value are written as spaces.
  std::string text() const;

  std::optional<std::string> value(std::string_view section, std::string_view name) const;
  void set(std::string_view section, std::string_view name, std::string value);
  void remove(std::string_view section, std::string_view name);
  // The names of a section's values, in name order.
  std::vector<std::string> names(std::string_view section) const;
  bool empty() const { return values_.empty(); }

 private:
  // Keyed by section, then name.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> values_;
};

// A decimal integer: optional sign, digits only, surrounding blanks ignored, within the range of
// int. Anything else gives nothing.
std::optional<int> parseDecimal(std::string_view text);

}  // namespace korvane::settings
