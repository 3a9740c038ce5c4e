# korvane.exe: the command-line modes of korvane_cli with the Windows SMART driver and volume list,
# one statically linked file (see cmake/mingw-w64-x86_64.cmake), without symbols in optimised
# builds.
add_executable(korvane windows/WindowsMain.cpp)
target_link_libraries(korvane PRIVATE korvane_cli)
# wmain: the arguments as the system's wide characters, so any file name can be given.
target_link_options(korvane PRIVATE -municode $<$<CONFIG:Release,MinSizeRel>:-s>)
install(TARGETS korvane DESTINATION .)
