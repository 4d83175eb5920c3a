# cpack gives the members of the .deb's ar archive the mode that its umask
# gave their files (0664 under umask 002). dpkg-deb writes 100644 whatever
# the umask, and so does this, so that the package is the same bytes
# whoever builds it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE ${package} end)
  set(header_at 8)  # past "!<arch>\n"
  while(header_at LESS end)
    # A header is 60 bytes: the name, the time, the owner, the group, then
    # the mode at byte 40 and the size at byte 48; a member has even length.
    file(READ ${package} header OFFSET ${header_at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    math(EXPR mode_at "${header_at} + 40")
    execute_process(COMMAND printf "100644  "
      COMMAND dd of=${package} bs=1 seek=${mode_at} conv=notrunc status=none
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header_at "${header_at} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
