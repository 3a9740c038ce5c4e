# The notification-area icon's picture, the pictures' files (and, when the build carries them, the
# pictures themselves); the icon, its balloons and notices once it is built (desktop/windows/Tray.cmake).
if(NOT TARGET korvane_win_tray)
  return()
endif()
target_sources(windows_tests PRIVATE DesktopTrayPictureTest.cpp DesktopArtworkTest.cpp)
if(KORVANE_ARTWORK_DIR)
  target_sources(windows_tests PRIVATE DesktopArtworkResourcesTest.cpp)
endif()
if(EXISTS "${PROJECT_SOURCE_DIR}/desktop/DesktopSession.cpp")
  target_sources(windows_tests PRIVATE DesktopTrayTest.cpp)
endif()
target_link_libraries(windows_tests PRIVATE korvane_win_tray)
