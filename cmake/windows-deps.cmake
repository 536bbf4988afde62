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

# The WebView2 SDK, restored by scripts/deps from NuGet into build-windows/webview2-sdk:
# its headers for the window backend, and the x64 loader, copied beside the programs.
set(webview2_version 1.0.2903.40)
set(WEBVIEW2_NATIVE
    ${CMAKE_SOURCE_DIR}/build-windows/webview2-sdk/packages/microsoft.web.webview2/${webview2_version}/build/native
    CACHE PATH "The WebView2 SDK's build/native folder")
set(WEBVIEW2_INCLUDE_DIR ${WEBVIEW2_NATIVE}/include)
if(NOT EXISTS ${WEBVIEW2_INCLUDE_DIR}/WebView2.h OR NOT EXISTS ${WEBVIEW2_NATIVE}/x64/WebView2Loader.dll)
  message(FATAL_ERROR "The WebView2 SDK is not in ${WEBVIEW2_NATIVE}: run scripts/deps")
endif()
# The browser version the SDK was made for, which the environment's options name.
file(STRINGS ${WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h webview2_target_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" WEBVIEW2_TARGET_VERSION "${webview2_target_line}")
if(NOT WEBVIEW2_TARGET_VERSION)
  message(FATAL_ERROR "The WebView2 SDK's target browser version was not found")
endif()
# The SDK's headers, with the one name they ask for that mingw-w64 spells otherwise.
add_library(webview2_headers INTERFACE)
target_include_directories(webview2_headers SYSTEM INTERFACE ${WEBVIEW2_INCLUDE_DIR}
                           ${CMAKE_SOURCE_DIR}/platform/win32/sdk)
configure_file(${WEBVIEW2_NATIVE}/x64/WebView2Loader.dll ${CMAKE_BINARY_DIR}/WebView2Loader.dll COPYONLY)
