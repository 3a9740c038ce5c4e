// The standard arguments of Qt's own (QGuiApplication, QApplication and the X11 platform): the
// `korvane` command hands a start that has nothing but these to the desktop program, whose
// QApplication takes them (`korvane -platform offscreen`, `-session ID` from a session manager).
#pragma once

#include <string>
#include <vector>

namespace korvane::cli {

// True when every argument is one of Qt's standard options with its value, written with one
// or two leading dashes ("-platform xcb", "--style=Fusion", "-reverse"). False for an empty list.
bool onlyQtArguments(const std::vector<std::string>& arguments);

}  // namespace korvane::cli
