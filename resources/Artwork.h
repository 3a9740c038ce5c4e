// The program's pictures, painted by the program itself: the main window's small pictures, the
// drive makers' name badges, the drive picture and the application icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <string_view>

#include "Presentation.h"

namespace korvane::art {

// The pictures are painted once and then kept; ask for them from the user-interface thread.
// The 16 x 16 images come with a 32 x 32 version for screens of twice the pixel density.

// The main window's small pictures (16 x 16, see decode::Picture). The tray background is a
// light tile to draw the temperature over, also at 22, 24, 32, 48 and 64 pixels. Picture::None
// gives a null icon.
QIcon icon(decode::Picture picture);
// A drive maker's badge: its name on white, 78 x 35; an empty name gives a null pixmap.
QPixmap makerBadge(std::string_view name);
// The volume list's small pictures (16 x 16), by the volume list's picture numbers (kImageYes,
// kImageNo, kImageInformation, kImageNoMedium); others give a null icon.
QIcon volumeIcon(int index);
// The volume list's state picture (16 x 16): 1 marks a volume's heading row.
QIcon volumeStateIcon(int index);
// The fixed drive picture of the drive pages (110 x 110).
QPixmap drivePicture();
// The application's picture (the same drawing as the installed korvane.svg), painted at
// `side` x `side` pixels; a side below 1 gives a null pixmap.
QPixmap appPicture(int side);
// The application's icon: the application's picture at the usual icon sizes.
QIcon appIcon();

// The same pictures painted at any size, for image files made of them (the Windows program's
// resources, korvane-render-art): a small picture, the tray tile or a volume list picture
// `side` x `side`, the drive picture `side` x `side`, a maker's badge `scale` times 78 x 35
// (rounded). A picture the functions above give as null gives a null image here.
QImage pictureImage(decode::Picture picture, int side);
QImage volumeImage(int index, int side);
QImage volumeStateImage(int index, int side);
QImage drivePictureImage(int side);
QImage makerBadgeImage(std::string_view name, double scale);

}  // namespace korvane::art
