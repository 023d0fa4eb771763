# Cross build for the 32-bit ARM board (armhf) with Debian's cross compiler
# against Debian's armhf packages installed through multiarch: no sysroot, the
# board's headers and libraries live in the arm-linux-gnueabihf folders of the
# normal paths. Qt's code generators (moc, uic, rcc) are the build machine's.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(DASHCAM_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${DASHCAM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DASHCAM_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${DASHCAM_CROSS_TRIPLET})

# Packages of the build machine's own architecture must not be found: only the
# armhf copies of libraries, CMake packages and pkg-config files count.
set(CMAKE_PREFIX_PATH /usr/lib/${DASHCAM_CROSS_TRIPLET}/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${DASHCAM_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under user-mode emulation; the armhf dynamic loader and
# libraries are found where multiarch puts them.
find_program(DASHCAM_QEMU_ARM qemu-arm-static qemu-arm)
if(DASHCAM_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DASHCAM_QEMU_ARM})
endif()
