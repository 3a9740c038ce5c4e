# The main window, its tab pages and the Options and About dialogs (korvane_win_window: a view of
# korvane_desktop_model on the Windows API, every service handed in), and korvane-desktop.exe, whose
# main builds the services. A GUI program (-mwindows) with wWinMain (-municode), statically linked
# like korvane.exe; its resources carry the manifest (common controls 6, per-monitor DPI
# awareness).
add_library(korvane_win_window STATIC
  DesktopWindow.cpp DesktopWindow.h
  OptionsWindow.cpp OptionsWindow.h)
target_include_directories(korvane_win_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                           PRIVATE ${PROJECT_SOURCE_DIR}/resources)
target_link_libraries(korvane_win_window PUBLIC korvane_desktop_model korvane_base
                      comctl32 comdlg32 gdi32 user32 shell32)

enable_language(RC)
add_executable(korvane-desktop WIN32 DesktopMain.cpp korvane-desktop.rc)
set_source_files_properties(korvane-desktop.rc PROPERTIES OBJECT_DEPENDS
                            ${CMAKE_CURRENT_SOURCE_DIR}/korvane-desktop.manifest)
target_compile_definitions(korvane-desktop PRIVATE
                           KORVANE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                           KORVANE_VERSION_MINOR=${PROJECT_VERSION_MINOR})
target_link_libraries(korvane-desktop PRIVATE korvane_win_window korvane_win_services
                      korvane_win_tray korvane_smart korvane_volumes)
target_link_options(korvane-desktop PRIVATE -mwindows -municode
                    $<$<CONFIG:Release,MinSizeRel>:-s>)
install(TARGETS korvane-desktop DESTINATION .)
