# The zip that `cpack --preset windows` makes of what cmake/install.cmake
# installs: junkmill.exe with a README, the manual and the licence written
# for Windows users.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME junkmill)
set(CPACK_PACKAGE_VENDOR "The Junkmill developers")
set(CPACK_PACKAGE_FILE_NAME junkmill-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
# Read by cpack itself: the entries' times are the last commit's and their
# order is their names', so that two builds of one commit give the same zip.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sorted_zip.cmake)
include(CPack)
