// The program's pictures, painted by the program itself: the image lists of the main window, the
// drive makers' name badges, the drive picture and the application icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace korvane::art {

// The pictures are painted once and then kept; ask for them from the user-interface thread.
// The 16 x 16 images come with a 32 x 32 version for screens of twice the pixel density.

// icon (16 x 16): 0 drive page tab, 1 attribute row, 5 volume page tab / "About..." /
// "SMART INFO" state image, 6 "Refresh", 7 "Create report", 8 "Exit", 9 tray background (a
// light tile to draw the temperature over, also at 22, 24, 32, 48 and 64 pixels), 11 "Power ON",
// 12 "Power OFF", 15 "Options...". Other indexes give a null icon.
QIcon icon(int index);
// ImageList2: the seven drive makers' name badges, 78 x 35 on white, indexes 0 to 6 in the order
// WDC, FUJITSU, IBM, MAXTOR, QUANTUM, SAMSUNG, SEAGATE. Other indexes give a null pixmap.
QPixmap makerBadge(int index);
// volumeIcon (16 x 16), the volume list's small images: 0 yes, 1 no, 2 information, 3 no medium.
QIcon volumeIcon(int index);
// volumeStateIcon (16 x 16), the volume list's state images: 1 marks a volume's heading row.
QIcon volumeStateIcon(int index);
// The fixed drive picture of the drive pages (110 x 110).
QPixmap drivePicture();
// The application's picture (the same drawing as the installed korvane.svg), painted at
// `side` x `side` pixels; a side below 1 gives a null pixmap.
QPixmap appPicture(int side);
// The application's icon: the application's picture at the usual icon sizes.
QIcon appIcon();

}  // namespace korvane::art
