// The icon shown as the desktop session leaves the tray.
#include "DesktopSession.h"
#include "NotifyIcon.h"

namespace korvane::win {

void NotifyIcon::show(const desktop::TrayState& state) {
  show(state.text, state.color, state.failingMark,
       desktop::clipToolTip(state.toolTip, kToolTipUnits));
}

}  // namespace korvane::win
