# The packages that `cpack --preset windows` makes of what
# cmake/install.cmake installs: a zip of junkmill.exe with a README, the
# manual and the licence written for Windows users, and an MSI that installs
# the same four files and puts their folder on PATH.
set(CPACK_GENERATOR ZIP External)
set(CPACK_PACKAGE_NAME junkmill)
set(CPACK_PACKAGE_VENDOR "The Junkmill developers")
set(CPACK_PACKAGE_FILE_NAME junkmill-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
# Read by cpack itself: the entries' times are the last commit's and their
# order is their names', so that two builds of one commit give the same zip.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sorted_zip.cmake)

# Windows Installer holds a version as major.minor.build, at most
# 255.255.65535, and compares those three fields alone: any other version
# would make an MSI that upgrades wrongly, so none is made.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$"
    OR PROJECT_VERSION_MAJOR GREATER 255 OR PROJECT_VERSION_MINOR GREATER 255
    OR PROJECT_VERSION_PATCH GREATER 65535)
  message(FATAL_ERROR "Version ${PROJECT_VERSION} cannot be an MSI's "
    "ProductVersion, which is major.minor.build with each at most "
    "255.255.65535: give project() such a version.")
endif()
# The UpgradeCode names the product across all its versions, so it never
# changes. The ProductCode and the PackageCode are name-based UUIDs of the
# version under it: every build of a version is the same installer, and
# each later version a new product that replaces the earlier one.
set(JUNKMILL_UPGRADE_CODE 193FCDB2-075B-468B-8C9E-652DEEE5E3EE)
string(UUID JUNKMILL_PRODUCT_CODE NAMESPACE ${JUNKMILL_UPGRADE_CODE}
  NAME "ProductCode ${PROJECT_VERSION}" TYPE SHA1 UPPER)
string(UUID CPACK_JUNKMILL_PACKAGE_CODE NAMESPACE ${JUNKMILL_UPGRADE_CODE}
  NAME "PackageCode ${PROJECT_VERSION}" TYPE SHA1 UPPER)
configure_file(${CMAKE_CURRENT_LIST_DIR}/junkmill.wxs.in junkmill.wxs @ONLY)
# Read by cpack's External generator, which stages the install and leaves
# the MSI to this script.
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
set(CPACK_JUNKMILL_WXS ${PROJECT_BINARY_DIR}/junkmill.wxs)
include(CPack)
