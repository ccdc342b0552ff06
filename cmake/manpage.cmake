# Writes the man page: @OPTIONS@ in the template becomes the option list of `tev --help-man`.
execute_process(COMMAND ${TEV} --help-man OUTPUT_VARIABLE _options RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "tev --help-man failed (${_rc})")
endif()
file(READ ${IN} _page)
string(REPLACE "@OPTIONS@\n" "${_options}" _page "${_page}")
file(WRITE ${OUT} "${_page}")
