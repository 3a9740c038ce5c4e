# korvane-desktop.exe's window on emulated drives each test writes: tabs, lists, report, alarm and
# the Options dialog, with recording services.
target_sources(windows_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/DesktopWindowTest.cpp)
target_link_libraries(windows_tests PRIVATE korvane_win_window korvane_smart korvane_settings)
