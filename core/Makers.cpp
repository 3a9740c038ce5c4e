#include "Makers.h"

#include <string>
#include <vector>

namespace korvane {

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The caption's words, upper-cased: split at spaces, '_' and '-'.
std::vector<std::string> wordsOf(std::string_view caption) {
  std::vector<std::string> words(1);
  for (char c : caption) {
    if (c == ' ' || c == '_' || c == '-' || c == '\t') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += upper(c);
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

bool names(std::string_view word, const std::vector<std::string>& words) {
  if (word.empty() || words.empty()) return false;
  if (word.back() == '#') {
    const std::string_view start = word.substr(0, word.size() - 1);
    const std::string& first = words.front();
    return first.size() > start.size() && first.compare(0, start.size(), start) == 0 &&
           isDigit(first[start.size()]);
  }
  for (const std::string& w : words)
    if (w == word) return true;
  return false;
}

}  // namespace

const Maker* findMaker(std::string_view caption) {
  const std::vector<std::string> words = wordsOf(caption);
  for (const Maker& maker : kMakers)
    for (std::string_view word : maker.words)
      if (names(word, words)) return &maker;
  return nullptr;
}

}  // namespace korvane
