# Fails unless every message the program can write on standard error, as
# app/messages.h spells it, stands word for word in each of DOCUMENTS (paths
# separated by commas). roff's \- and \& are read as the characters they show,
# and a line break in a document as a space.
#   cmake -DMESSAGES=app/messages.h -DDOCUMENTS=README.md,... -P this file
file(READ ${MESSAGES} header)
# The standard error messages follow the transcript's texts.
string(FIND "${header}" "// Refused answers." start)
string(SUBSTRING "${header}" ${start} -1 header)
string(REGEX REPLACE "//[^\n]*" "" header "${header}")
string(REGEX MATCHALL "\"[^\"]+\"" literals "${header}")
if(NOT literals)
  message(FATAL_ERROR "no messages found in ${MESSAGES}")
endif()

string(REPLACE "," ";" documents "${DOCUMENTS}")
foreach(document IN LISTS documents)
  file(READ ${document} text)
  string(REPLACE "\\-" "-" text "${text}")
  string(REPLACE "\\&" "" text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  foreach(literal IN LISTS literals)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" message "${literal}")
    string(FIND "${text}" "${message}" found)
    if(found EQUAL -1)
      list(APPEND missing "${document}: \"${message}\"")
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "messages that a document does not show:\n  ${missing}")
endif()
