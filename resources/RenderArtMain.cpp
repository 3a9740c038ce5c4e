// korvane-render-art FOLDER: paints the program's pictures into FOLDER as the Windows program's
// resources embed them (see ArtFiles.h). It needs no screen: run it with QT_QPA_PLATFORM=offscreen.
#include <QGuiApplication>
#include <cstdio>

#include "ArtFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvane-render-art FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QGuiApplication application(argc, argv);
  const QString failed = korvane::art::writeArtwork(folder);
  if (!failed.isEmpty()) {
    std::fprintf(stderr, "korvane-render-art: %s\n", failed.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
