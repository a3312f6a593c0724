# Cross build for 32-bit x86 with Debian's cross compiler against the i386
# multiarch packages (libhwy-dev:i386, libgtest-dev:i386, ...). An x86-64
# kernel runs i386 programs natively, so no emulator is set: tests run as they
# are, which is faster than emulating them and runs the same instructions.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
include(${CMAKE_CURRENT_LIST_DIR}/cross-multiarch.cmake)
