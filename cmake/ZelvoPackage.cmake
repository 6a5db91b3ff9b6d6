# The Debian package: `cpack -G DEB` in the build folder packs what
# `cmake --install` lays out, under /usr, the place the programs' RUNPATH names
# as the runtime's installed location (cmake/Zelvo.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo3d)
set(CPACK_PACKAGE_VENDOR "Norvik")
set(CPACK_PACKAGE_VERSION 1.20.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zelvo3D run-time: viewer, engine, channel plug-ins and publisher")
set(CPACK_PACKAGE_DESCRIPTION "Runs real-time 3D projects made with Zelvo3D: the viewer ZelvoViewer, the engine \
library Tessary.dll with its channel plug-ins, the publisher Zelvo3DExe and the tools that publish a project.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zelvo3D run-time maintainers <zelvo3d@norvik.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://norvik.invalid/zelvo3d")
# Dependencies from the shared libraries that the programs and modules load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded at run time only, which dpkg-shlibdeps cannot see: libepoxy
# opens EGL (libEGL.so.1) and desktop OpenGL (libOpenGL.so.0, else libGL.so.1)
# with dlopen, and EGL draws through Mesa's driver and its DRI renderers.
# CPack adds the dependencies found by dpkg-shlibdeps to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl1, libegl-mesa0, libgl1-mesa-dri, libopengl0 | libgl1")
# The platform layer and the modules are the package's own; dpkg-shlibdeps finds
# them in the staged tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZELVO_INSTALL_DESTINATION}
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZELVO_INSTALL_DESTINATION}/system
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZELVO_INSTALL_DESTINATION}/channels)
include(CPack)
