# Every timestamp in the package is the last commit's, so that two builds of
# one commit give the same bytes. A SOURCE_DATE_EPOCH already set wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
    OUTPUT_VARIABLE epoch ERROR_VARIABLE error RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "The package's timestamps come from the last commit, "
      "which git could not give (${failed}: ${error}). Install git "
      "(Debian package git), or set SOURCE_DATE_EPOCH.")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
# A zip's times are local times with no zone: written in UTC, they are the
# same whatever zone the builder is in.
set(ENV{TZ} UTC)
# The zip's entries are sorted after cpack made it; the MSI's script makes
# it whole.
if(CPACK_GENERATOR STREQUAL "External")
  set(CPACK_POST_BUILD_SCRIPTS "")
endif()
