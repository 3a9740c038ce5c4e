# The notification-area icon, its balloons and notices, and the program's pictures as Windows
# resources. The tray's picture and the pictures need nothing of the desktop session; the icon
# itself is the session's view and joins once the session's sources are written.
add_library(korvane_win_tray STATIC
  TrayPicture.cpp TrayPicture.h
  WindowsArtwork.cpp WindowsArtwork.h)
target_include_directories(korvane_win_tray PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvane_win_tray PUBLIC korvane_core korvane_base gdi32 user32)
if(EXISTS "${PROJECT_SOURCE_DIR}/desktop/DesktopSession.cpp")
  target_sources(korvane_win_tray PRIVATE NotifyIcon.cpp NotifyIcon.h NotifyIconState.cpp)
  target_link_libraries(korvane_win_tray PUBLIC korvane_desktop_model shell32)
endif()

# The pictures are the Linux program's own, painted by the Linux build's korvane-render-art into
# a folder (its files and Artwork.rc) given here; tests/wine/build-windows.sh does so. Every
# program linking korvane_win_tray carries them: the compiled script's object is part of its link.
set(KORVANE_ARTWORK_DIR "" CACHE PATH "The folder korvane-render-art wrote the pictures into")
if(KORVANE_ARTWORK_DIR)
  if(NOT EXISTS "${KORVANE_ARTWORK_DIR}/Artwork.rc")
    message(FATAL_ERROR "${KORVANE_ARTWORK_DIR} holds no Artwork.rc: run korvane-render-art on it")
  endif()
  enable_language(RC)
  file(GLOB korvane_art_files "${KORVANE_ARTWORK_DIR}/*.bmp" "${KORVANE_ARTWORK_DIR}/*.ico")
  set_source_files_properties("${KORVANE_ARTWORK_DIR}/Artwork.rc" PROPERTIES
    OBJECT_DEPENDS "${korvane_art_files}")
  add_library(korvane_win_artwork OBJECT "${KORVANE_ARTWORK_DIR}/Artwork.rc")
  target_sources(korvane_win_tray INTERFACE $<TARGET_OBJECTS:korvane_win_artwork>)
else()
  message(WARNING "KORVANE_ARTWORK_DIR is not set: the Windows program is built without its "
                  "pictures (korvane-render-art FOLDER paints them on Linux)")
endif()
