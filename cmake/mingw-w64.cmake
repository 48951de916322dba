# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (POSIX
# thread model, for std::thread and std::mutex):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# `./quilt test-windows` does this, and runs the tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quilt_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quilt_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quilt_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quilt_mingw}-windres)

# Libraries and headers come from the MinGW sysroot only; programs (the
# compilers, CMake's helpers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${quilt_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every binary carries its own copy of the compiler's run-time libraries
# (libgcc, libstdc++, winpthreads) and of zlib, so that a DLL needs nothing
# beside it but the system's DLLs and the libraries of this project.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
