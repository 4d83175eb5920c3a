# cpack adds the zip's entries in the order the file system lists the staged
# files, which is another on each file system (ext4 hashes names with a seed
# of its own). Sorted by name, the zip is the same bytes whoever builds it.
find_program(python3 python3 REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND ${python3} ${CMAKE_CURRENT_LIST_DIR}/sort_zip.py ${package}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
