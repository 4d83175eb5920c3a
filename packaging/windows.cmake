# Windows: the version resource of junkmill.exe, and the zip that
# `cpack --preset windows` makes: the program with a README, the manual and
# the licence written for Windows users, as text files with CR LF line ends
# that Notepad of any age shows as they are meant.
enable_language(RC)
file(STRINGS LICENSE JUNKMILL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(app/junkmill.rc.in junkmill.rc @ONLY)
target_sources(junkmill PRIVATE ${PROJECT_BINARY_DIR}/junkmill.rc)

configure_file(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt README.txt
  @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_CURRENT_LIST_DIR}/junkmill-windows.txt junkmill.txt
  @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/junkmill.txt
  ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME junkmill)
set(CPACK_PACKAGE_VENDOR "The Junkmill developers")
set(CPACK_PACKAGE_FILE_NAME junkmill-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
# Read by cpack itself: the entries' times are the last commit's, so that
# two builds of one commit give the same zip.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake)
include(CPack)
