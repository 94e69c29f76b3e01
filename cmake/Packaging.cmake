# The Debian package: `cpack -G DEB` in the build folder (scripts/package does it), from the same
# install rules as `cmake --install` (cmake/Install.cmake).
set(CPACK_PACKAGE_NAME kt57)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KT57 project")
set(CPACK_PACKAGE_CONTACT "The KT57 project <maintainers@kt57project.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration utility for the Valtrix KT57 gaming mouse")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install runs with DESTDIR and the prefix /usr, so the autostart entry lands in /etc.
set(CPACK_SET_DESTDIR ON)
# The build is RelWithDebInfo; the package carries the programs without their debug data.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kt57project.org/")
# Dependencies from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sets up the Valtrix KT57 USB gaming mouse: its five on-board profiles, the
functions of the buttons on two layers, the DPI stages, the report rate, the
backlight and the pointer settings of each profile, macros, profile files and
the firmware. The utility kt57 lives in the notification area and starts with
the desktop; kt57ctl does the same from the command line.
.
A udev rule gives the user of the local session access to the mouse, so that
neither program needs root.")
# The autostart entry in /etc is the administrator's to change: a conffile.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/postrm
    ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
