# Install rules of the library: the shared library (or DLL and import
# library), the header, the CMake package and the pkg-config file.
#
#   pamrix_install(LIBDIR <dir> EXPORT <name> RUNTIME_COMPONENT <c> DEVELOPMENT_COMPONENT <c>
#                  [EXCLUDE_FROM_ALL])
#
# LIBDIR is relative to the install prefix. The rules exist twice on Linux:
# once for `cmake --install` (the project's CMAKE_INSTALL_LIBDIR), once with
# EXCLUDE_FROM_ALL for the Debian packages, which CPack installs component
# by component into /usr with Debian's multiarch library folder whatever
# prefix the build was configured for. The CMake package and pkg-config
# file of each set find the files relative to their own folder.
function(pamrix_install)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL" "LIBDIR;EXPORT;RUNTIME_COMPONENT;DEVELOPMENT_COMPONENT"
    "")
  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(runtime COMPONENT ${arg_RUNTIME_COMPONENT} ${exclude})
  set(development COMPONENT ${arg_DEVELOPMENT_COMPONENT} ${exclude})
  set(libdir ${arg_LIBDIR})
  set(cmakedir ${libdir}/cmake/pamrix)
  set(staging ${PROJECT_BINARY_DIR}/install-${arg_EXPORT})

  install(TARGETS pamrix EXPORT ${arg_EXPORT}
    LIBRARY DESTINATION ${libdir} ${runtime} NAMELINK_COMPONENT ${arg_DEVELOPMENT_COMPONENT}
    ARCHIVE DESTINATION ${libdir} ${development}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${runtime}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pamrix ${development})
  install(EXPORT ${arg_EXPORT} NAMESPACE pamrix:: FILE pamrixTargets.cmake DESTINATION ${cmakedir} ${development})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pamrixConfig.cmake.in
    ${staging}/pamrixConfig.cmake
    INSTALL_DESTINATION ${cmakedir}
    PATH_VARS libdir)
  write_basic_package_version_file(${staging}/pamrixConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${staging}/pamrixConfig.cmake ${staging}/pamrixConfigVersion.cmake
    DESTINATION ${cmakedir} ${development})

  # The pkg-config file names the prefix relative to its own folder.
  file(RELATIVE_PATH pc_prefix /prefix/${libdir}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_prefix "${pc_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pamrix.pc.in ${staging}/pamrix.pc @ONLY)
  install(FILES ${staging}/pamrix.pc DESTINATION ${libdir}/pkgconfig ${development})
endfunction()
