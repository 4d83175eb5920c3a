# Makes the MSI of what cpack staged, with Debian's msitools. wixl builds it
# from junkmill.wxs; msibuild then adds what wixl has no element for: the
# PATH entry in Windows Installer's Environment table, with the two standard
# actions that write and remove it. Run by cpack's External generator.
find_program(wixl wixl)
if(NOT wixl)
  message(FATAL_ERROR "${CPACK_PACKAGE_FILE_NAME}.msi cannot be made "
    "without wixl: install the Debian package wixl.")
endif()
find_program(msibuild msibuild)
if(NOT msibuild)
  message(FATAL_ERROR "${CPACK_PACKAGE_FILE_NAME}.msi cannot be made "
    "without msibuild: install the Debian package msitools.")
endif()
find_program(python3 python3 REQUIRED)

set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
set(epoch $ENV{SOURCE_DATE_EPOCH})  # set by cpack_config.cmake
file(GLOB staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
# The cabinet keeps each file's modification time.
execute_process(COMMAND touch -d @${epoch} ${staged} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${msi})
execute_process(COMMAND ${wixl} --arch x64 --output ${msi} ${CPACK_JUNKMILL_WXS}
  WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)

# The folder is appended to the system PATH ("*"), and removed again with
# the component ("-"); "=" sets the variable whether it exists or not.
# RemoveEnvironmentStrings and WriteEnvironmentStrings stand where Windows
# Installer's documentation places them, around the files' actions.
execute_process(COMMAND ${msibuild} ${msi}
  -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, \
`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, \
`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
  -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, \
`Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'Program')"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) \
VALUES ('RemoveEnvironmentStrings', 3300)"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) \
VALUES ('WriteEnvironmentStrings', 5200)"
  COMMAND_ERROR_IS_FATAL ANY)
# wixl gives each build a random revision number, which is the package
# code: the version's own replaces it. msibuild sets the subject, author
# and template with it, to what wixl wrote.
execute_process(COMMAND ${msibuild} ${msi}
  -s Junkmill "${CPACK_PACKAGE_VENDOR}" "x64;1033"
  "{${CPACK_JUNKMILL_PACKAGE_CODE}}"
  COMMAND_ERROR_IS_FATAL ANY)
# wixl stamps the summary's times with the clock; the last commit's replace
# them, as they do every time in the zip and the .deb.
execute_process(
  COMMAND ${python3} ${CMAKE_CURRENT_LIST_DIR}/msi_times.py ${msi} ${epoch}
  COMMAND_ERROR_IS_FATAL ANY)

set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
