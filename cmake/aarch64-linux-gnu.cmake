# Cross build for 64-bit Arm with Debian's cross compiler, against a folder holding the arm64
# packages unpacked (scripts/neon-check.sh makes one): -DKELVANE_ARM64_ROOT=<folder>.
# Test executables run under qemu-user through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVANE_ARM64_ROOT)
if(NOT KELVANE_ARM64_ROOT)
  message(FATAL_ERROR "Set -DKELVANE_ARM64_ROOT to the unpacked arm64 packages (see scripts/neon-check.sh)")
endif()
set(CMAKE_SYSROOT ${KELVANE_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH ${KELVANE_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the arm64 .pc files and prefixes their paths with the root.
set(ENV{PKG_CONFIG_LIBDIR} "${KELVANE_ARM64_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${KELVANE_ARM64_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KELVANE_ARM64_ROOT})
# The libraries' own dependencies are found at link time in the root too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${KELVANE_ARM64_ROOT}/lib/aarch64-linux-gnu -Wl,-rpath-link,${KELVANE_ARM64_ROOT}/usr/lib/aarch64-linux-gnu")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KELVANE_ARM64_ROOT})
