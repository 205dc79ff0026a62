# The Debian package: `cmake --build <build folder> --target deb` makes <build folder>/halvane_<version>_<arch>.deb
# from the install rules (the sealed bundle under /usr/lib/halvane, the halvane link, the desktop entry and
# icon, the udev rule, the modules-load and sysusers entries) with CPack's DEB generator. Make it from a
# Release build (see scripts/test.sh's build/bundle).
#
# Only the package carries, next to the bundle and outside its sealed tree, the marker that tells the
# program the system's package manager owns it (update/UpdaterConfig: in-app updates stay off), and the
# copyright file, changelog and manual page Debian wants; they are added to the package's staging tree
# (cmake/DebianStaging.cmake), never by `cmake --install`.
if(NOT DEFINED HALVANE_BUNDLE_DIR)
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "halvane")
set(CPACK_PACKAGE_VERSION "${HALVANE_SHORT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Halvane developers")
set(CPACK_PACKAGE_CONTACT "The Halvane developers <halvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps the display you use bright and dims the others")
set(CPACK_PACKAGE_DESCRIPTION
    "Halvane is a tray agent for desktops with several displays. It keeps the\n\
display that holds the user's attention bright and dims the others, through\n\
DDC/CI over I2C for external monitors, the backlight for built-in panels,\n\
gamma tables or overlay windows.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin of Qt (only a recommendation of Qt's own packages): the program's windows need it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "squashfuse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
set(CPACK_STRIP_FILES OFF)  # stripped as the bundle is made; a strip now would break its seal
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebianStaging.cmake")
# For the staging script (CPack hands every CPACK_ value on to it).
set(CPACK_HALVANE_DEBIAN_DIR "${PROJECT_SOURCE_DIR}/packaging/debian")
set(CPACK_HALVANE_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
include(CPack)

add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  DEPENDS bundle
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Making the Debian package"
  VERBATIM)
