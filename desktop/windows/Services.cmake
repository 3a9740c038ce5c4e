# The desktop program's services on Windows: options in the registry, the Run key, the warning
# sound, the power-off, one instance per session, the health notices' state (Win32Services.h).
add_library(korvane_win_services STATIC
  Win32Services.h
  RegistryServices.cpp
  SystemServices.cpp)
target_include_directories(korvane_win_services PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvane_win_services PUBLIC korvane_desktop_model korvane_settings korvane_core
                      PRIVATE advapi32 winmm)
