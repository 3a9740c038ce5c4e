// The program's pictures, painted by the program itself: the image lists of the main window, the
// drive makers' name badges, the drive picture and the application icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace korvane::art {

// ImageList1 (16 x 16): 0 drive page tab, 1 attribute row, 5 volume page tab / "About..." /
// "SMART INFO" state image, 6 "Refresh", 7 "Create report", 8 "Exit", 9 tray background,
// 11 "Power ON", 12 "Power OFF", 15 "Options...". Other indexes give a null icon.
QIcon ImageList1(int index);
// ImageList2: the seven drive makers' name badges, 78 x 35 on white, indexes 0 to 6 in the order
// WDC, FUJITSU, IBM, MAXTOR, QUANTUM, SAMSUNG, SEAGATE. Other indexes give a null pixmap.
QPixmap MakerBadge(int index);
// ImageList3 (16 x 16), the volume list's small images: 0 yes, 1 no, 2 information, 3 no medium.
QIcon ImageList3(int index);
// ImageList4 (16 x 16), the volume list's state images: 1 marks a volume's heading row.
QIcon ImageList4(int index);
// The fixed drive picture of the drive pages (110 x 110).
QPixmap DrivePicture();
// The application's icon.
QIcon AppIcon();

}  // namespace korvane::art
