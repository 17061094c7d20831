# Cross-building for 64-bit Windows with mingw-w64's posix-thread compilers (std::thread and
# the rest of the C++ threads library need them). Dependencies come from the prefix that
# scripts/build-windows-deps builds, named by PHONEAUD_WINDOWS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PHONEAUD_WINDOWS_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
