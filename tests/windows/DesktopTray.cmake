# The notification-area icon, its balloons and notices, the pictures' files (and, when the build
# carries them, the pictures themselves).
target_sources(windows_tests PRIVATE DesktopTrayTest.cpp DesktopArtworkTest.cpp)
if(KORVANE_ARTWORK_DIR)
  target_sources(windows_tests PRIVATE DesktopArtworkResourcesTest.cpp)
endif()
target_link_libraries(windows_tests PRIVATE korvane_win_tray)
