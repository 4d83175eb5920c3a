# The Debian package that `cpack --preset release` makes of what
# cmake/install.cmake installs.
set(JUNKMILL_MAINTAINER "Junkmill developers <junkmill@example.org>"
  CACHE STRING "Name and address given as the package's maintainer")

set(CPACK_PACKAGE_NAME junkmill)
set(CPACK_PACKAGE_VENDOR "The Junkmill developers")
# The synopsis is project()'s description, begun in lower case as Debian's
# synopses are. The long description lives here alone.
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 first)
string(TOLOWER "${first}" first)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${first}${rest}")
set(CPACK_PACKAGE_DESCRIPTION [[
Junkmill asks for a file name and a size at the console, then writes a file
of exactly that many characters drawn from the letters, the digits and the
space by a clock-seeded generator. It makes throw-away files whose content
does not matter; the content is predictable and not for secrets.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${JUNKMILL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read by cpack itself: the package's timestamps, a check of its Depends and
# the modes of its members.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/check_depends.cmake
  ${CMAKE_CURRENT_LIST_DIR}/member_modes.cmake)

# The control file of the minimal debian/ in packaging/debian/, which CI's
# distro stage builds with, says the same: its long description's lines
# begin with a space, an empty one as " .".
string(REPLACE "\n\n" "\n.\n" long "${CPACK_PACKAGE_DESCRIPTION}")
string(REPLACE "\n" "\n " long "${long}")
set(JUNKMILL_DEBIAN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n ${long}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/control.in
  ${PROJECT_BINARY_DIR}/debian/control @ONLY)

include(CPack)
