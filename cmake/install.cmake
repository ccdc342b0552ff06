# Install layout: the launcher and the tools in bin/, libtev.so and the plug-ins in lib/tev/
# (the program's home directory when installed), sample scripts in share/tev/, the desktop
# entry, icons and the man page in their usual places; and the Debian package made by CPack.
set(TEV_INSTALL_HOME lib/tev)

install(TARGETS tev LIBRARY DESTINATION ${TEV_INSTALL_HOME})
set_target_properties(tev PROPERTIES INSTALL_RPATH "$ORIGIN")
foreach(_exe tev_launcher tevipc tevfonts tevdde)
  if(TARGET ${_exe})
    install(TARGETS ${_exe} RUNTIME DESTINATION bin)
    set_target_properties(${_exe} PROPERTIES INSTALL_RPATH "$ORIGIN/../${TEV_INSTALL_HOME}")
  endif()
endforeach()

# The remote-control client library for other programs, with its header.
if(TARGET tevdde_client)
  install(TARGETS tevdde_client LIBRARY DESTINATION lib)
  install(FILES ${CMAKE_SOURCE_DIR}/include/tev/tevdde.h ${CMAKE_SOURCE_DIR}/include/tev/ddewire.h DESTINATION include/tev)
  set_target_properties(tevdde PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
endif()

# Every plug-in folder builds a module named after it; the shared code folders build none.
foreach(f ${_plugin_dirs})
  get_filename_component(d ${f} DIRECTORY)
  get_filename_component(_name ${d} NAME)
  if(TARGET ${_name})
    get_target_property(_type ${_name} TYPE)
    if(_type STREQUAL "MODULE_LIBRARY" OR _type STREQUAL "SHARED_LIBRARY")
      install(TARGETS ${_name} LIBRARY DESTINATION ${TEV_INSTALL_HOME})
    endif()
  endif()
endforeach()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/scripts/ DESTINATION share/tev/Script)
install(FILES ${CMAKE_SOURCE_DIR}/resources/tev.desktop DESTINATION share/applications)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/tev-${_size}.png
          DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME tev.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/tev.svg DESTINATION share/icons/hicolor/scalable/apps)

# The man page: the hand-written page with the option list made from the switch table.
set(_man ${CMAKE_BINARY_DIR}/man/tev.1)
add_custom_command(OUTPUT ${_man}
  COMMAND ${CMAKE_COMMAND} -DTEV=$<TARGET_FILE:tev_launcher> -DIN=${CMAKE_SOURCE_DIR}/resources/man/tev.1.in
          -DOUT=${_man} -P ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
  DEPENDS tev_launcher ${CMAKE_SOURCE_DIR}/resources/man/tev.1.in ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
  COMMENT "Writing the man page tev.1")
add_custom_target(manpage ALL DEPENDS ${_man})
install(FILES ${_man} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tev)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TEV developers <tev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal program for serial modems and network connections")
set(CPACK_PACKAGE_DESCRIPTION "TEV connects to a host through a serial modem, Telnet, Secure Shell,\n rlogin, a named pipe, a file or a local shell and shows it through a terminal emulation,\n with scrollback, capture and log files, a host directory with dialing, REXX scripts\n and file transfers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# The package's dependencies come from the libraries it links (dpkg-shlibdeps); libtev.so is
# the package's own, beside the plug-ins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, regina-rexx, lrzsz, ckermit")
include(CPack)
