# A package without Depends would install where its libraries are missing.
# cpack only notes that it could not work them out, so fail here instead,
# before the package is copied out of cpack's staging folder.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --field ${package} Depends
    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT depends)
    file(REMOVE ${package})
    get_filename_component(name ${package} NAME)
    message(FATAL_ERROR "${name} would have no Depends, so it is not made: "
      "dpkg-shlibdeps, which works them out, is in the Debian package "
      "dpkg-dev.")
  endif()
endforeach()
