# The Debian package, made with `cpack -G DEB` from a build folder, and the
# files Debian's policy asks of it, which `cmake --install` installs too.
set(JUNKMILL_MAINTAINER "Junkmill developers <junkmill@example.org>"
  CACHE STRING "Name and address given as the package's maintainer")

# The changelog's latest entry must be for the version being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog latest
  REGEX "^junkmill \\(" LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)]*)\\)" _ "${latest}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The latest entry of packaging/changelog is for "
    "version '${CMAKE_MATCH_1}': add one for ${PROJECT_VERSION} at its top.")
endif()

# The copyright file in Debian's machine-readable form, its holder and
# licence text taken from LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(JUNKMILL_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " JUNKMILL_LICENCE_TEXT " ${licence}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in copyright @ONLY)

# Gzipped with no name or time inside, so that the package is the same bytes
# whenever it is built. The copyright file holds the licence, so LICENSE
# itself is not installed.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog changelog COPYONLY)
configure_file(README.md README.md COPYONLY)
foreach(file junkmill.1 changelog README.md)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${PROJECT_BINARY_DIR}/${file})
endforeach()
add_custom_target(compressed_docs ALL
  DEPENDS junkmill.1.gz changelog.gz README.md.gz)
install(FILES ${PROJECT_BINARY_DIR}/junkmill.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz
  ${PROJECT_BINARY_DIR}/README.md.gz ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME junkmill)
# A stripped install (cpack's, or `cmake --install --strip`) drops the
# compiler's notes too, as Debian's own packages do.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment
      --remove-section=.note "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/junkmill"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
]] strip_notes @ONLY)
install(CODE "${strip_notes}")

set(CPACK_PACKAGE_NAME junkmill)
set(CPACK_PACKAGE_VENDOR "The Junkmill developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make filler files of a chosen size")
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
# Read by cpack itself: the package's timestamps, and a check of its Depends.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/check_depends.cmake)

include(CPack)
