# Cross-builds tarvik.exe for 64-bit Windows with Debian's MinGW-w64 (POSIX-threads variant, for
# std::thread and std::mutex). Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Debian's Boost and nlohmann headers are header-only and serve this build too, but /usr/include
# as a whole would bring glibc's headers in front of MinGW's. So the include path is a folder that
# holds nothing but links to those two.
if(NOT TARVIK_MINGW_HEADERS)
  set(TARVIK_MINGW_HEADERS "${CMAKE_BINARY_DIR}/mingw-headers")
endif()
# try_compile projects read this file again in their own folders; they must reuse the same one.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIK_MINGW_HEADERS)
foreach(library boost nlohmann)
  if(NOT EXISTS "${TARVIK_MINGW_HEADERS}/include/${library}")
    file(MAKE_DIRECTORY "${TARVIK_MINGW_HEADERS}/include")
    file(CREATE_LINK "/usr/include/${library}" "${TARVIK_MINGW_HEADERS}/include/${library}" SYMBOLIC)
  endif()
endforeach()

# Only MinGW's own root and the links folder are searched, so no Linux library can slip in.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TARVIK_MINGW_HEADERS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost through CMake's FindBoost on the links folder (Debian's BoostConfig would name /usr/include).
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_INCLUDE_DIR "${TARVIK_MINGW_HEADERS}/include")

# nlohmann_json's own package file would also name /usr/include; a two-line stand-in instead.
set(nlohmann_json_DIR "${TARVIK_MINGW_HEADERS}/cmake")
file(WRITE "${TARVIK_MINGW_HEADERS}/cmake/nlohmann_jsonConfig.cmake"
"if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${TARVIK_MINGW_HEADERS}/include\")
endif()
")
# The version macros moved out of json.hpp in 3.11.
file(STRINGS /usr/include/nlohmann/json.hpp nlohmann_major REGEX "#define NLOHMANN_JSON_VERSION_MAJOR")
if(NOT nlohmann_major AND EXISTS /usr/include/nlohmann/detail/abi_macros.hpp)
  file(STRINGS /usr/include/nlohmann/detail/abi_macros.hpp nlohmann_major
       REGEX "#define NLOHMANN_JSON_VERSION_MAJOR")
endif()
string(REGEX MATCH "[0-9]+" nlohmann_major "${nlohmann_major}")
file(WRITE "${TARVIK_MINGW_HEADERS}/cmake/nlohmann_jsonConfigVersion.cmake"
"set(PACKAGE_VERSION ${nlohmann_major})
if(PACKAGE_FIND_VERSION_MAJOR STREQUAL \"${nlohmann_major}\")
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")

# Lets ctest run the unit tests of this build, and gtest_discover_tests list them, under Wine:
# through a script that tries again only a start that never reached the exe.
find_program(TARVIK_WINE wine)
if(TARVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test-run.sh")
endif()
