// The standard arguments of Qt's own (QGuiApplication, QApplication and the X11 platform): the
// `korvane` command hands a start that has nothing but these to the desktop program, whose
// QApplication takes them (`korvane -platform offscreen`, `-session ID` from a session manager).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvane::cli {

// How many arguments the Qt option at `arguments[at]` takes with its value: 1 for one that stands
// alone or has its value joined by '=' ("-reverse", "--style=Fusion"), 2 for one followed by its
// value ("-platform xcb"), 0 when it is not one of Qt's options or its value is missing.
std::size_t qtOptionLength(const std::vector<std::string>& arguments, std::size_t at);

// True when every argument is one of Qt's standard options with its value, written with one
// or two leading dashes ("-platform xcb", "--style=Fusion", "-reverse"). False for an empty list.
bool onlyQtArguments(const std::vector<std::string>& arguments);

// True when `argument` names one of Qt's options that is followed by a value ("-platform"), so
// that one standing last lacks it.
bool isQtOptionWithValue(const std::string& argument);

}  // namespace korvane::cli
