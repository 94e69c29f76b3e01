# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC, posix threads), tests run under
# wine64:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The runtime (libgcc, libstdc++, winpthread) is linked statically, so the programs run from any
# folder without DLLs beside them. Build steps that run a program of the build (the firmware
# generator, the test discovery) and ctest run it through wine64 in a prefix of the build folder's
# own, with no display.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KT57_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 tools")
find_program(KT57_MINGW_CXX NAMES ${KT57_MINGW_PREFIX}-g++-posix ${KT57_MINGW_PREFIX}-g++ REQUIRED)
find_program(KT57_MINGW_CC NAMES ${KT57_MINGW_PREFIX}-gcc-posix ${KT57_MINGW_PREFIX}-gcc REQUIRED)
find_program(KT57_MINGW_RC NAMES ${KT57_MINGW_PREFIX}-windres REQUIRED)
set(CMAKE_C_COMPILER ${KT57_MINGW_CC})
set(CMAKE_CXX_COMPILER ${KT57_MINGW_CXX})
set(CMAKE_RC_COMPILER ${KT57_MINGW_RC})

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KT57_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 8 and later; wide-character Windows API.
add_compile_definitions(_WIN32_WINNT=0x0602 WINVER=0x0602 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KT57_WINE NAMES wine64 wine)
if(KT57_WINE)
  set(KT57_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of this build")
  # No Mono or Gecko installer prompts, no debug chatter.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${KT57_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      ${KT57_WINE})
  # The test programs run through a runner that judges each by its own GoogleTest report rather
  # than by how Wine ends the process afterwards (run-gtest-under-wine.sh says which exit faults
  # it tells apart and why).
  set(KT57_WINE_TEST_RUNNER
      /usr/bin/env WINEPREFIX=${KT57_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      bash ${CMAKE_CURRENT_LIST_DIR}/run-gtest-under-wine.sh ${KT57_WINE})
endif()
