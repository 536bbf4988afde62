# Dependencies of the Windows build, all from Debian: the JSON library's headers (they
# need no building), GoogleTest built from its source package with the cross compiler,
# and zlib from libz-mingw-w64-dev.
find_package(Threads REQUIRED)

# Only nlohmann's own folder is put on the include path: the host's /usr/include must
# never be seen by the cross compiler.
find_path(nlohmann_include nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
set(third_party_include ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${third_party_include})
file(CREATE_LINK ${nlohmann_include}/nlohmann ${third_party_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${third_party_include})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

set(googletest_source /usr/src/googletest CACHE PATH "GoogleTest's source (Debian's googletest)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

find_package(ZLIB QUIET)

# Windows 10 interfaces, wide-character calls, and no min/max macros over std's.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)
# One file each, no mingw runtime DLLs to carry beside them.
add_link_options(-static)

# The programs and test runners side by side at the top of build-windows/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
