# Cross build for 64-bit ARM with Debian's cross compiler against the arm64
# multiarch packages (libhwy-dev:arm64, libgtest-dev:arm64, ...). Programs
# built here run under qemu-user: try_run, test discovery and ctest go through
# the emulator; the arm64 loader and libraries live in their multiarch places,
# so the emulator needs no sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-multiarch.cmake)
