# Cross-compilation for 64-bit Windows with mingw-w64 (the posix threads
# flavour, which std::thread and std::mutex need).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(PAMRIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PAMRIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAMRIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PAMRIX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PAMRIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically against the compiler's runtime: the posix
# flavour would otherwise make every binary depend on libwinpthread-1.dll,
# libgcc_s_seh-1.dll and libstdc++-6.dll, which a Windows machine lacks.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under Wine unless the caller names another emulator.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PAMRIX_WINE_PROGRAM NAMES wine64 wine)
  if(PAMRIX_WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PAMRIX_WINE_PROGRAM})
  endif()
endif()
