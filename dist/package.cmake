# The Debian package: `cpack -G DEB` in the build folder (or the `package` target, or
# scripts/package.sh, which also runs lintian). It holds exactly what `cmake --install`
# puts under /usr; dpkg-shlibdeps fills Depends from the programs' libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavlo developers")
set(CPACK_PACKAGE_CONTACT "The Tavlo developers <maintainers@users.noreply.c-seed-97639af3.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What the libraries do not say: the Chinese texts need a font that has them, and Qt's own
# dialogs speak Chinese with its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
# The first line is the synopsis; the rest is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "watch films from magnet, ED2K and web links
Tavlo plays a film straight from its link: paste a magnet, ED2K, Thunder or
web link, press play, and the film opens in the window while the play
service fetches it. It also keeps a cloud-storage account with offline
downloads, searches five torrent sites and keeps favourites.
.
Links clicked in a web browser open in Tavlo once it is chosen as the
program for magnet and ed2k links; a link given to a running Tavlo plays in
its window.
.
The package also holds tavlo-cli, the same search, cloud account and
favourites in a terminal, and tavlo-sandbox, substitute services on the
loopback interface to try the program without the outside services.")

include(CPack)
