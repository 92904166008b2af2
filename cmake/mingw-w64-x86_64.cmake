# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX thread model).
#
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
#
# The programs link libgcc, libstdc++ and winpthread statically, so an .exe needs no mingw DLLs
# next to it. Libraries for the target (GoogleTest, SQLite, libpq) are looked up only in the
# prefix scripts/windows deps builds (~/.cache/kiren/windows-deps/prefix, or KIREN_WINDOWS_DEPS), never in
# the host's /usr. Test programs run through scripts/wine-run, so ctest and gtest_discover_tests
# work on the Linux side.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIREN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIREN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIREN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KIREN_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KIREN_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KIREN_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# This file sits in cmake/ of the source tree; the deps prefix and the Wine wrapper are found
# relative to it unless given.
get_filename_component(_kiren_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT KIREN_WINDOWS_DEPS)
  if(DEFINED ENV{KIREN_WINDOWS_DEPS})
    set(KIREN_WINDOWS_DEPS "$ENV{KIREN_WINDOWS_DEPS}")
  else()
    if(DEFINED ENV{XDG_CACHE_HOME})
      set(KIREN_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/kiren/windows-deps/prefix")
    else()
      set(KIREN_WINDOWS_DEPS "$ENV{HOME}/.cache/kiren/windows-deps/prefix")
    endif()
  endif()
endif()
set(KIREN_WINDOWS_DEPS "${KIREN_WINDOWS_DEPS}" CACHE PATH "Prefix with the cross-built GoogleTest, SQLite and libpq")
# try_compile projects load this file again; hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIREN_WINDOWS_DEPS)

# Static runtime: -static-libgcc/-static-libstdc++ cover the compiler's own libraries; the
# explicit -Wl,-Bstatic around winpthread keeps std::thread's pthreads inside the .exe too while
# system DLLs (kernel32, ws2_32, ...) stay dynamic.
# winpthread's archive carries a version resource of its own (version.o), which --whole-archive
# would put into every program ahead of the program's own resource, so that the program would
# describe itself as winpthreads: the programs link a copy of the archive without it.
set(_kiren_winpthread "${CMAKE_BINARY_DIR}/mingw-runtime/libwinpthread.a")
if(NOT EXISTS "${_kiren_winpthread}")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libwinpthread.a
    OUTPUT_VARIABLE _kiren_system_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/mingw-runtime")
  file(COPY_FILE "${_kiren_system_winpthread}" "${_kiren_winpthread}.tmp")
  execute_process(COMMAND ${KIREN_MINGW_TRIPLET}-ar d "${_kiren_winpthread}.tmp" version.o)
  file(RENAME "${_kiren_winpthread}.tmp" "${_kiren_winpthread}")
endif()
set(_kiren_static_runtime "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive \"${_kiren_winpthread}\" -Wl,--no-whole-archive,-Bdynamic")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_kiren_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_kiren_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")

# Qt for the window: the qtbase scripts/windows qt-deps builds beside the deps prefix (../qt),
# or KIREN_WINDOWS_QT. Looked in only when it is there; its tools (moc, uic, rcc) are the host's
# Qt of the same version (QT_HOST_PATH).
if(NOT KIREN_WINDOWS_QT)
  if(DEFINED ENV{KIREN_WINDOWS_QT})
    set(KIREN_WINDOWS_QT "$ENV{KIREN_WINDOWS_QT}")
  else()
    get_filename_component(KIREN_WINDOWS_QT "${KIREN_WINDOWS_DEPS}/../qt" ABSOLUTE)
  endif()
endif()
set(KIREN_WINDOWS_QT "${KIREN_WINDOWS_QT}" CACHE PATH "Prefix with qtbase cross-built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIREN_WINDOWS_QT)
set(_kiren_qt_roots)
if(EXISTS "${KIREN_WINDOWS_QT}/lib/cmake/Qt6")
  set(_kiren_qt_roots "${KIREN_WINDOWS_QT}")
  if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Prefix of the host's Qt, whose tools the build runs")
  endif()
  if(NOT QT_HOST_PATH_CMAKE_DIR AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt6)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake packages")
  endif()
endif()

# Target libraries come from the mingw sysroot, the deps prefix and Qt's prefix only; programs
# (the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KIREN_MINGW_TRIPLET} "${KIREN_WINDOWS_DEPS}" ${_kiren_qt_roots})
set(CMAKE_PREFIX_PATH "${KIREN_WINDOWS_DEPS}" ${_kiren_qt_roots})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (the journal finds sqlite3 and libpq through it) reads the prefix's .pc files and
# nothing of the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${KIREN_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Every target program (tests, their discovery, try_run) runs under Wine, with the prefix's DLLs
# (libpq.dll) and Qt's on its search path.
set(_kiren_wine_env "KIREN_WINDOWS_DEPS=${KIREN_WINDOWS_DEPS}")
if(_kiren_qt_roots)
  string(REPLACE "/" "\\" _kiren_qt_bin "Z:${KIREN_WINDOWS_QT}/bin")
  list(APPEND _kiren_wine_env "WINEPATH=${_kiren_qt_bin}")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env ${_kiren_wine_env} "${_kiren_source_dir}/scripts/wine-run")
