# nlohmann-json is header-only: the build machine's headers serve the cross build. Only their own
# folder is offered to the compiler, never the build machine's whole /usr/include.
find_path(KORVANE_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(korvane_json_dir ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${korvane_json_dir})
file(CREATE_LINK ${KORVANE_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann ${korvane_json_dir}/nlohmann SYMBOLIC)
add_library(korvane_nlohmann_json INTERFACE)
target_include_directories(korvane_nlohmann_json SYSTEM INTERFACE ${korvane_json_dir})
add_library(nlohmann_json::nlohmann_json ALIAS korvane_nlohmann_json)
