# The Windows DLL's dependencies, from the static prefix that scripts/build-windows-deps builds
# (the toolchain file points pkg-config at it). phoneaud.dll links them, and the C and C++
# runtimes, statically: it imports only Windows' own DLLs.

# A pkg-config package as a target with its static link line (the libraries it needs in turn,
# in their order) instead of the shared one.
function(phoneaud_static_package name)
  pkg_check_modules(${name} REQUIRED ${ARGN})
  add_library(PkgConfig::${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(PkgConfig::${name} SYSTEM INTERFACE ${${name}_STATIC_INCLUDE_DIRS})
  target_link_libraries(PkgConfig::${name} INTERFACE ${${name}_STATIC_LDFLAGS})
endfunction()

phoneaud_static_package(FFMPEG libavformat libavcodec libavutil libswresample)
phoneaud_static_package(PORTAUDIO portaudio-2.0)

# The posix-thread runtime (winpthreads) and the C++ runtime inside every program and the DLL.
add_link_options(-static -static-libgcc -static-libstdc++)
# windows.h without its rarely used parts and without the min and max macros; the printf family
# of MinGW's own C99 runtime (the system's msvcrt knows no %zu or %lld), which the format checks
# then check against.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 __USE_MINGW_ANSI_STDIO=1)
