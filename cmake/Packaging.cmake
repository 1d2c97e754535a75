# The Debian package: `cpack -G DEB` in the build folder gives
# corvelane_<version>_<arch>.deb, holding what `cmake --install` installs
# under /usr. dpkg-shlibdeps computes the libraries' packages; the fonts the
# windows name and Qt's French translations are loaded at run time, so no
# library dependency brings them and they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvelane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR CORVELANE)
set(CPACK_PACKAGE_CONTACT "CORVELANE <corvelane@corvelane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture converter with a French interface")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens a photograph, adjusts its brightness, contrast and saturation with a live preview and exports it as BMP, GIF, PCX, PNG, TGA or TIFF; makes Windows icons and prints. corvelane-convert does the same from the command line, many files at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvelane.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libwmf draws the text of Windows metafiles with the URW base fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, fonts-liberation2, fonts-dejavu-core, fonts-urw-base35, qt6-translations-l10n")
include(CPack)
