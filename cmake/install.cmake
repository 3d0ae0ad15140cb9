# What `cmake --install` (and make install) puts in place, and the Debian
# package made of the same (cpack -G DEB, make package).
include(GNUInstallDirs)

install(TARGETS vantrel vantrel-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man pages are read as they stand in the tree (man ./man/vantrel.1),
# so each names the version itself; a page behind the project's version
# stops the build here rather than ship the wrong one. gzip -n leaves no
# time stamp in them, so that the same sources give the same package.
set(man_pages "")
foreach(page vantrel.1 vantrel-board.1)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page})
  file(STRINGS ${source} title LIMIT_COUNT 1)
  string(FIND "${title}" "\"vantrel ${PROJECT_VERSION}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "man/${page} begins \"${title}\": its .TH line must name \"vantrel ${PROJECT_VERSION}\", the project's version")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
  add_custom_command(OUTPUT man/${page}.gz
    COMMAND gzip -9nc ${source} > ${page}.gz
    DEPENDS ${source}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man
    VERBATIM)
  list(APPEND man_pages ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file and the changelog, where Debian's policy wants them
# (share/doc/vantrel/); the changelog gzip -9n as the man pages. Its first
# entry is the project's version, or the build stops here.
set(changelog ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog)
file(STRINGS ${changelog} entry LIMIT_COUNT 1)
if(NOT entry MATCHES "^vantrel \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog begins \"${entry}\": its first entry must be vantrel (${PROJECT_VERSION}), the project's version")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/doc)
add_custom_command(OUTPUT doc/changelog.gz
  COMMAND gzip -9nc ${changelog} > changelog.gz
  DEPENDS ${changelog}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/doc
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
install(FILES cmake/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES completion/vantrel completion/vantrel-board
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# What the tool brings for other programs goes below share/vantrel/
# (${CMAKE_INSTALL_DATADIR}/vantrel/...).
install(FILES contrib/labgrid/vantrel_driver.py DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel/labgrid)

# The Debian package: vantrel_X.Y.Z_ARCH.deb, its dependencies from
# dpkg-shlibdeps, the programs stripped as Debian's own are.
set(VANTREL_MAINTAINER "vantrel maintainers <maintainers@users.noreply.c-seed-24068e6e.example>"
  CACHE STRING "The Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_CONTACT ${VANTREL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "burns firmware into the flash of embedded boards over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
  "vantrel wakes the text monitor of a target board over a serial line, has it
describe itself, moves both ends to a faster load speed, then erases, loads
and CRC-checks a file block by block, and switches back. It also has a
terminal mode, a console key test and raw traffic logs. Its lines are host
serial devices (USB adapters), serial servers such as ser2net (raw TCP and
RFC 2217), and a simulated board, which vantrel-board also serves on a
pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
