// window_probe.exe: prints what another program's windows show, for the Wine end-to-end test of
// the desktop program (tests/wine/desktop.sh), which drives the program with X input and checks
// its controls here, as a user would read them.
//   window_probe.exe TITLE
// For every visible top-level window captioned TITLE: the window, then each child window a line,
// indented by its depth: its class, its text, its control id, its middle on the screen (at=X,Y,
// where a click lands on it) and, by kind, what it holds:
//   tab control   tabs=N selected=I "first"@X,Y | "second"@X,Y ... (X,Y: the tab's middle on
//                 the screen; @none for a tab scrolled out of sight)
//   list view     rows=N columns "a" | "b", then each row (at most 64): row I: "a" | "b"
//   check box     checked / unchecked
// Texts are printed as UTF-8, each in quotes. The tab and list view texts live in the other
// program's memory: the probe lends it a buffer there (VirtualAllocEx) and reads it back, as a
// tab control or list view asks of a caller outside its process.
// Exit status: 0 when at least one window was found, 1 when none, 2 on wrong arguments.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

// Line breaks and quotes of a text kept on its line.
std::string quoted(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : utf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void print(const std::string& line) {
  const std::string bytes = line + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

std::wstring windowText(HWND window) {
  wchar_t text[1024] = {};
  // WM_GETTEXT crosses processes with its buffer; a hung program does not hang the probe.
  DWORD_PTR length = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 10000, &length);
  return std::wstring(text, std::min<std::size_t>(length, std::size(text) - 1));
}

std::wstring className(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A block of memory in the window's process: a record the control fills, followed by the text
// buffer the record points to.
class RemoteBuffer {
 public:
  static constexpr std::size_t kTextChars = 512;

  explicit RemoteBuffer(HWND window) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    process_ =
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process_ != nullptr)
      base_ = static_cast<std::byte*>(::VirtualAllocEx(process_, nullptr,
                                                       kRecordBytes + kTextChars * sizeof(wchar_t),
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  }
  ~RemoteBuffer() {
    if (base_ != nullptr) ::VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    if (process_ != nullptr) ::CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool usable() const { return base_ != nullptr; }
  void* record() const { return base_; }
  wchar_t* text() const { return reinterpret_cast<wchar_t*>(base_ + kRecordBytes); }

  template <typename Record>
  bool put(const Record& value) {
    static_assert(sizeof(Record) <= kRecordBytes);
    SIZE_T done = 0;
    return ::WriteProcessMemory(process_, base_, &value, sizeof value, &done) &&
           done == sizeof value;
  }
  template <typename Record>
  bool get(Record& value) const {
    SIZE_T done = 0;
    return ::ReadProcessMemory(process_, base_, &value, sizeof value, &done) &&
           done == sizeof value;
  }
  std::wstring readText() const {
    std::vector<wchar_t> chars(kTextChars, L'\0');
    SIZE_T done = 0;
    if (!::ReadProcessMemory(process_, text(), chars.data(), chars.size() * sizeof(wchar_t), &done))
      return {};
    chars.back() = L'\0';
    return std::wstring(chars.data());
  }

 private:
  static constexpr std::size_t kRecordBytes = 256;
  HANDLE process_ = nullptr;
  std::byte* base_ = nullptr;
};

// A point on the screen as X,Y.
std::string place(POINT point) {
  std::string text = std::to_string(point.x);
  text += ',';
  text += std::to_string(point.y);
  return text;
}

LRESULT send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result);
  return static_cast<LRESULT>(result);
}

std::string tabsLine(HWND tabs) {
  const int count = static_cast<int>(send(tabs, TCM_GETITEMCOUNT));
  std::string line =
      " tabs=" + std::to_string(count) + " selected=" + std::to_string(send(tabs, TCM_GETCURSEL));
  RemoteBuffer remote(tabs);
  if (!remote.usable()) return line + " (unreadable)";
  for (int i = 0; i < count; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = remote.text();
    item.cchTextMax = RemoteBuffer::kTextChars;
    std::wstring text;
    if (remote.put(item) &&
        send(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(remote.record())) != 0)
      text = remote.readText();
    line += i == 0 ? " " : " | ";
    line += quoted(text);
    // The tab's middle on the screen, where a click selects it; "none" for a tab scrolled out of
    // sight.
    RECT bounds{};
    if (remote.put(bounds) &&
        send(tabs, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(remote.record())) != 0 &&
        remote.get(bounds)) {
      POINT middle{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
      ::MapWindowPoints(tabs, nullptr, &middle, 1);
      line += '@';
      line += place(middle);
    } else {
      line += "@none";
    }
  }
  return line;
}

std::wstring cellText(HWND list, RemoteBuffer& remote, int row, int column) {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = remote.text();
  item.cchTextMax = RemoteBuffer::kTextChars;
  if (!remote.put(item)) return {};
  send(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote.record()));
  return remote.readText();
}

void printList(HWND list, const std::string& indent) {
  const int rows = static_cast<int>(send(list, LVM_GETITEMCOUNT));
  const HWND header = reinterpret_cast<HWND>(send(list, LVM_GETHEADER));
  const int columns = header != nullptr ? static_cast<int>(send(header, HDM_GETITEMCOUNT)) : 0;
  RemoteBuffer remote(list);
  std::string line = indent + "  rows=" + std::to_string(rows) + " columns";
  for (int column = 0; column < columns && remote.usable(); ++column) {
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = remote.text();
    item.cchTextMax = RemoteBuffer::kTextChars;
    std::wstring text;
    if (remote.put(item) &&
        send(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(remote.record())) != 0)
      text = remote.readText();
    line += column == 0 ? " " : " | ";
    line += quoted(text);
  }
  print(line);
  for (int row = 0; row < rows && row < 64 && remote.usable(); ++row) {
    line = indent + "  row " + std::to_string(row) + ":";
    for (int column = 0; column < std::max(columns, 1); ++column) {
      line += column == 0 ? " " : " | ";
      line += quoted(cellText(list, remote, row, column));
    }
    print(line);
  }
}

bool isCheckBox(HWND window) {
  const LONG_PTR kind = ::GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE ||
         kind == BS_AUTO3STATE;
}

void printWindow(HWND window, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  const std::wstring kind = className(window);
  std::string line = indent + utf8(kind) + " " + quoted(windowText(window)) +
                     " id=" + std::to_string(::GetDlgCtrlID(window));
  RECT bounds{};
  if (::GetWindowRect(window, &bounds)) {
    line += " at=";
    line += place({(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2});
  }
  if (!::IsWindowVisible(window)) line += " hidden";
  if (!::IsWindowEnabled(window)) line += " disabled";
  if (::_wcsicmp(kind.c_str(), WC_TABCONTROLW) == 0) line += tabsLine(window);
  if (::_wcsicmp(kind.c_str(), WC_BUTTONW) == 0 && isCheckBox(window))
    line += send(window, BM_GETCHECK) == BST_CHECKED ? " checked" : " unchecked";
  print(line);
  if (::_wcsicmp(kind.c_str(), WC_LISTVIEWW) == 0 && ::IsWindowVisible(window))
    printList(window, indent);
  // The direct children, in their order.
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT))
    printWindow(child, depth + 1);
}

struct Search {
  const wchar_t* title;
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  if (::IsWindowVisible(window) && windowText(window) == search.title)
    search.found.push_back(window);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    print("usage: window_probe.exe TITLE");
    return 2;
  }
  Search search{argv[1], {}};
  ::EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
  for (const HWND window : search.found) printWindow(window, 0);
  return search.found.empty() ? 1 : 0;
}
