# The command line on Windows: the shared modes (CommandLine.cpp) in korvane.exe, one statically
# linked file (see cmake/mingw-w64-x86_64.cmake), with the Windows SMART driver and volume list.

# nlohmann-json is header-only: the build machine's headers serve the cross build. Only its own
# folder is offered to the compiler, never the build machine's whole /usr/include.
find_path(KORVANE_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(korvane_json_dir ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${korvane_json_dir})
file(CREATE_LINK ${KORVANE_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann ${korvane_json_dir}/nlohmann SYMBOLIC)
add_library(korvane_nlohmann_json INTERFACE)
target_include_directories(korvane_nlohmann_json SYSTEM INTERFACE ${korvane_json_dir})
add_library(nlohmann_json::nlohmann_json ALIAS korvane_nlohmann_json)

add_library(korvane_cli STATIC CommandLine.cpp CommandLine.h)
target_include_directories(korvane_cli PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvane_cli PUBLIC korvane_core korvane_volumes
                      PRIVATE nlohmann_json::nlohmann_json)

add_executable(korvane windows/WindowsMain.cpp)
target_link_libraries(korvane PRIVATE korvane_cli)
# wmain: the arguments as the system's wide characters, so any file name can be given.
target_link_options(korvane PRIVATE -municode)
install(TARGETS korvane DESTINATION .)
