# Windows: the version resource of junkmill.exe, and the zip that
# `cpack --preset windows` makes, with the manual as plain text beside the
# program, since Windows has no man.
enable_language(RC)
file(STRINGS LICENSE JUNKMILL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(app/junkmill.rc.in junkmill.rc @ONLY)
target_sources(junkmill PRIVATE ${PROJECT_BINARY_DIR}/junkmill.rc)

# Rendered by groff from the same page as the manual, without the overstrikes
# that a terminal would show as bold and underline.
find_program(GROFF groff REQUIRED)
add_custom_command(OUTPUT junkmill.txt
  COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u junkmill.1 > junkmill.txt
  DEPENDS ${PROJECT_BINARY_DIR}/junkmill.1
  VERBATIM)
add_custom_target(plain_manual ALL DEPENDS junkmill.txt)
install(FILES ${PROJECT_BINARY_DIR}/junkmill.txt README.md LICENSE
  DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME junkmill)
set(CPACK_PACKAGE_VENDOR "The Junkmill developers")
set(CPACK_PACKAGE_FILE_NAME junkmill-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
