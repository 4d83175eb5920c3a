# What `cmake --install` puts in place, and so what each package holds: the
# program and, on Linux, what Debian's policy asks beside it (the manual
# page, the README, the changelog, the copyright file and lintian's override);
# on Windows, the texts written for its users.
include(GNUInstallDirs)
# Folders made by an install are rwxr-xr-x whatever the umask, as a
# package's must be.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
install(TARGETS junkmill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # Text files with CR LF line ends, which Notepad of any age shows as they
  # are meant.
  configure_file(packaging/README-windows.txt README.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(packaging/junkmill-windows.txt junkmill.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt
    ${PROJECT_BINARY_DIR}/junkmill.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
    DESTINATION .)
else()
  # The changelog's latest entry must be for the version being built.
  file(STRINGS packaging/changelog latest REGEX "^junkmill \\(" LIMIT_COUNT 1)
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
  configure_file(packaging/copyright.in copyright @ONLY)

  # Gzipped with no name or time inside, so that the package is the same
  # bytes whenever it is built. The copyright file holds the licence, so
  # LICENSE itself is not installed.
  configure_file(packaging/changelog changelog COPYONLY)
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
  install(FILES packaging/lintian-overrides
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
endif()
