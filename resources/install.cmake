# What `cmake --install` and the Debian package put on the system besides the programs and the
# picture module: the desktop entry and icons, the manual pages, the bash completion, the
# AppStream metainfo, the copyright and changelog. Then the package itself (CPack, DEB).

# The picture types a file manager offers the program for: the desktop entry's, Nemo's action's
# and Dolphin's service menu's (these two for folders as well).
set(ORRISVANTHEL_MIME_TYPES "image/bmp;image/jpeg;image/png;image/tiff;image/gif;image/x-portable-pixmap;image/x-portable-graymap;image/x-portable-bitmap;image/webp;image/heif;image/heic;image/avif;image/jxl;image/x-tga;image/vnd.microsoft.icon;")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orrisvanthel.desktop.in ${CMAKE_BINARY_DIR}/orrisvanthel.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orrisvanthel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orrisvanthel.nemo_action.in ${CMAKE_BINARY_DIR}/orrisvanthel.nemo_action @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orrisvanthel.nemo_action DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orrisvanthel.servicemenu.desktop.in
  ${CMAKE_BINARY_DIR}/servicemenu/orrisvanthel.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/servicemenu/orrisvanthel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
foreach(size 16 32 48)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/orrisvanthel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME orrisvanthel.png)
endforeach()

set(ORRISVANTHEL_METAINFO io.github.orrisvanthel.Orrisvanthel.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${ORRISVANTHEL_METAINFO}.in ${CMAKE_BINARY_DIR}/${ORRISVANTHEL_METAINFO} @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${ORRISVANTHEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/bash-completion/orrisvanthel-batch
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Manual pages and the changelog are installed compressed, as Debian wants them.
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(page orrisvanthel.1 orrisvanthel-batch.1)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${GZIP} -9nf -k ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# The Japanese pages (orrisvanthel-batch's made from the same tables and po/ja.po).
foreach(page orrisvanthel.1 orrisvanthel-batch.1)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/man/ja/${page} ${CMAKE_BINARY_DIR}/man/ja/${page} @ONLY)
  list(APPEND compressed ${CMAKE_BINARY_DIR}/man/ja/${page}.gz)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/ja/${page}.gz
    COMMAND ${GZIP} -9nf -k ${CMAKE_BINARY_DIR}/man/ja/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/man/ja/${page} VERBATIM)
  install(FILES ${CMAKE_BINARY_DIR}/man/ja/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
list(APPEND compressed ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${GZIP} -9nf -k ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orrisvanthel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orrisvanthel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "The Orrisvanthel developers <orrisvanthel@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image converter with a Japanese window")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orrisvanthel converts many images at once into one format: BMP, JPEG, PNG,
TIFF (uncompressed, CCITT Group 4 or PackBits) or GIF, in their own colours,
full colour, 256 colours or black and white, at their own size or resized.
Every file keeps its name with the new extension and nothing is ever
overwritten. Folder trees keep their structure, photos can be turned upright
by their EXIF orientation, and a high-quality mode filters and refines.
.
The package holds the converter window (in Japanese) and
orrisvanthel-batch, its command-line twin for scripts, which converts
several files at once on every core.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/orrisvanthel/orrisvanthel")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no library link names: the window's font; libheif 1.18 or later, which reads current
# phones' HEIC files (on Debian 12, from backports), and its AV1 encoder for AVIF output, a
# plugin of its own since 1.16.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libheif1 (>= 1.18), libheif-plugin-aomenc")
# HEIC output's HEVC encoder is a plugin libheif loads (x265, under the GPL, never linked here):
# recommended, so that a distribution or a user may leave it out; HEIC is then unavailable.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-translations-l10n, libheif-plugin-x265")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
