# The REXX interpreter (SAA interface).
find_library(REGINA_LIB regina REQUIRED)
target_link_libraries(tev PRIVATE ${REGINA_LIB})
