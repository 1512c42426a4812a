# The tools that are built (pamrix-dewarp, pamrix-viewer, pamrix-make-sample):
# installed by `cmake --install` (component "tools") and packaged in the
# Debian package pamrix-tools with man pages made by help2man from their
# --help and --version, and bash completion for their options.
set(pamrix_tools)
if(NOT WIN32 AND PAMRIX_BUILD_TOOLS)
  foreach(tool pamrix-dewarp pamrix-viewer pamrix-make-sample)
    if(TARGET ${tool})
      list(APPEND pamrix_tools ${tool})
    endif()
  endforeach()
endif()
# The list, for the test of the installed files.
string(REPLACE ";" "\n" pamrix_tools_lines "${pamrix_tools}")
file(WRITE ${PROJECT_BINARY_DIR}/installed-tools.txt "${pamrix_tools_lines}\n")
if(NOT pamrix_tools)
  return()
endif()

# Installed under <prefix>/bin, they find the library in <prefix>/lib (or the
# system's folders).
set_target_properties(${pamrix_tools} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${pamrix_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

set(pamrix_tool_summary_pamrix-dewarp "dewarp the video of a multi-sensor panoramic camera")
set(pamrix_tool_summary_pamrix-viewer "play a multi-sensor panoramic camera recording dewarped in a window")
set(pamrix_tool_summary_pamrix-make-sample "make the sample recording of a multi-sensor panoramic camera")

find_program(PAMRIX_HELP2MAN help2man REQUIRED)
find_program(PAMRIX_GZIP gzip REQUIRED)
set(pamrix_man_pages)
foreach(tool IN LISTS pamrix_tools)
  set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
  # Run by its name through PATH, so that the page names the program and not
  # the build folder.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${tool}>:$ENV{PATH}"
      ${PAMRIX_HELP2MAN} --no-info --no-discard-stderr "--name=${pamrix_tool_summary_${tool}}" --output=${page} ${tool}
    COMMAND ${PAMRIX_GZIP} -9 -n -f ${page}
    DEPENDS ${tool}
    COMMENT "Man page of ${tool}"
    VERBATIM)
  list(APPEND pamrix_man_pages ${page}.gz)
endforeach()
add_custom_target(pamrix_man_pages ALL DEPENDS ${pamrix_man_pages})

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# The Debian package: the tools in /usr/bin, their man pages, one completion
# file under each tool's name (bash-completion loads it by command name),
# the copyright file and the changelog.
set(pamrix_deb_tools_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/pamrix-tools)
install(TARGETS ${pamrix_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT deb_tools EXCLUDE_FROM_ALL)
install(FILES ${pamrix_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb_tools EXCLUDE_FROM_ALL)
foreach(tool IN LISTS pamrix_tools)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/pamrix-tools
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${tool}
    COMPONENT deb_tools EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  DESTINATION ${pamrix_deb_tools_doc} COMPONENT deb_tools EXCLUDE_FROM_ALL)
list(APPEND CPACK_COMPONENTS_ALL deb_tools)
set(CPACK_DEBIAN_DEB_TOOLS_PACKAGE_NAME pamrix-tools)
set(CPACK_DEBIAN_DEB_TOOLS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_DEB_TOOLS_PACKAGE_DEPENDS "${pamrix_deb_runtime} (= ${pamrix_deb_version})")
string(REPLACE ";" ", " pamrix_tools_text "${pamrix_tools}")
set(CPACK_COMPONENT_DEB_TOOLS_DESCRIPTION
  "${pamrix_deb_summary} This package holds the tools ${pamrix_tools_text}, with man pages and bash completion.")
# dpkg-shlibdeps finds libpamrix.so.1 in the build folder; the package's own
# dependency on the runtime package stands for it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
