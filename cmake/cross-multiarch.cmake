# What both cross toolchain files share: finding the target's packages in
# their multiarch places. Include after setting CMAKE_LIBRARY_ARCHITECTURE.

# The compiler checks read this file again in folders of their own; what
# follows is for the build folder alone.
get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(_in_try_compile)
  return()
endif()

# pkg-config reads the target's folders, never the build machine's.
set(TARNWICK_CROSS_PKGCONFIG ${CMAKE_BINARY_DIR}/cross-pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR}
    "${TARNWICK_CROSS_PKGCONFIG}:/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")

# Leptonica's development package cannot be installed for two architectures
# at once, but its runtime library can (liblept5:<arch>): the cross build
# links that with the build machine's headers, which do not depend on the
# architecture, through a pkg-config file made here.
set(_lept /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/liblept.so.5)
if(EXISTS ${_lept} AND NOT EXISTS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig/lept.pc)
  file(MAKE_DIRECTORY ${TARNWICK_CROSS_PKGCONFIG}/lib)
  file(CREATE_LINK ${_lept} ${TARNWICK_CROSS_PKGCONFIG}/lib/liblept.so SYMBOLIC)
  file(WRITE ${TARNWICK_CROSS_PKGCONFIG}/lept.pc
       "Name: leptonica\nDescription: Leptonica, the target's runtime library\nVersion: 1.82.0\n"
       "Libs: -L${TARNWICK_CROSS_PKGCONFIG}/lib -llept\nCflags: -I/usr/include/leptonica\n")
endif()
