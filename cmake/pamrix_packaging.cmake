# Versioned packages of the library, made with CPack (`cpack` in the build
# folder, or the `package` target):
#   Windows: pamrix-<version>-win64.zip with the DLL, both import libraries
#            (pamrix.lib for MSVC-style linkers, pamrix.dll.a for mingw-w64),
#            the .def file, the header, the CMake package and a README;
#   Linux:   the Debian packages libpamrix<major> (the shared library) and
#            libpamrix-dev (header, CMake package, pkg-config file), for
#            /usr with the library folder lib/<multiarch>, each with its
#            copyright file and changelog.
# The version is the project's; the header's version macros must agree.

file(STRINGS ${PROJECT_SOURCE_DIR}/include/pamrix/pamrix.h pamrix_version_lines
  REGEX "^#define ZELVO_PAMRIX_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part MAJOR MINOR PATCH)
  if(NOT pamrix_version_lines MATCHES "ZELVO_PAMRIX_VERSION_${part} ([0-9]+)"
     OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "include/pamrix/pamrix.h: ZELVO_PAMRIX_VERSION_${part} is not "
      "${PROJECT_VERSION_${part}} (project version ${PROJECT_VERSION})")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/pamrix/pamrix.h)

if(WIN32)
  # File and product version in the DLL's version resource.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pamrix_version.rc.in ${PROJECT_BINARY_DIR}/pamrix_version.rc @ONLY)
  target_sources(pamrix PRIVATE ${PROJECT_BINARY_DIR}/pamrix_version.rc)

  # The module-definition file lists exactly the exported functions.
  file(STRINGS ${PROJECT_SOURCE_DIR}/tests/api/expected_exports.txt pamrix_def_names REGEX "^[A-Za-z_]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/api/expected_exports.txt)
  list(SORT pamrix_def_names)
  set(pamrix_def "LIBRARY \"pamrix.dll\"\nEXPORTS\n")
  foreach(name IN LISTS pamrix_def_names)
    string(APPEND pamrix_def "    ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pamrix.def CONTENT "${pamrix_def}" @ONLY)

  if(MINGW)
    # The linker writes the mingw import library (pamrix.dll.a); the one for
    # MSVC's linker is made from the .def file.
    if(NOT CMAKE_DLLTOOL)
      message(FATAL_ERROR "dlltool not found: it makes the MSVC import library pamrix.lib")
    endif()
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/pamrix.lib
      COMMAND ${CMAKE_DLLTOOL} --machine i386:x86-64 --input-def ${PROJECT_BINARY_DIR}/pamrix.def
        --dllname pamrix.dll --output-lib ${PROJECT_BINARY_DIR}/pamrix.lib
      DEPENDS ${PROJECT_BINARY_DIR}/pamrix.def
      COMMENT "MSVC import library pamrix.lib"
      VERBATIM)
    add_custom_target(pamrix_msvc_import_library ALL DEPENDS ${PROJECT_BINARY_DIR}/pamrix.lib)
    install(FILES ${PROJECT_BINARY_DIR}/pamrix.lib DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/pamrix.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  list(LENGTH pamrix_def_names pamrix_export_count)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt DESTINATION . RENAME README.txt COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT development)
endif()

set(CPACK_PACKAGE_NAME pamrix)
set(CPACK_PACKAGE_VENDOR pamrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dewarping of multi-sensor panoramic camera video with OpenGL")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(WIN32)
  # One zip with everything, unpacking into pamrix-<version>-win64/.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME pamrix-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  # The Debian packages are installed into /usr, with the shared library, the
  # CMake package and the pkg-config file in Debian's multiarch library
  # folder, whatever prefix the build was configured for: CPack installs the
  # components deb_runtime and deb_development, whose rules a plain
  # `cmake --install` leaves out.
  set(PAMRIX_DEB_MAINTAINER "pamrix maintainers <maintainers@pamrix.invalid>" CACHE STRING
    "Maintainer field of the Debian packages (and the contact in their copyright file)")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(pamrix_deb_libdir_default lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(pamrix_deb_libdir_default lib)
  endif()
  set(PAMRIX_DEB_LIBDIR ${pamrix_deb_libdir_default} CACHE STRING
    "Library folder of the Debian packages, relative to /usr (Debian's multiarch folder by default)")
  pamrix_install(LIBDIR ${PAMRIX_DEB_LIBDIR} EXPORT pamrixDebianTargets
    RUNTIME_COMPONENT deb_runtime DEVELOPMENT_COMPONENT deb_development EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_CONTACT "${PAMRIX_DEB_MAINTAINER}")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL deb_runtime deb_development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(pamrix_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  set(pamrix_deb_runtime libpamrix${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_NAME ${pamrix_deb_runtime})
  set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_NAME libpamrix-dev)
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_DEPENDS "${pamrix_deb_runtime} (= ${pamrix_deb_version})")
  set(pamrix_deb_summary "pamrix renders dewarped views of the video of a multi-sensor panoramic camera with OpenGL 2.0 and GLSL 1.30, in the caller's GL context.")
  set(CPACK_COMPONENT_DEB_RUNTIME_DESCRIPTION "${pamrix_deb_summary} This package holds the shared library.")
  set(CPACK_COMPONENT_DEB_DEVELOPMENT_DESCRIPTION
    "${pamrix_deb_summary} This package holds the C header, the CMake package (find_package(pamrix CONFIG)) and the pkg-config file.")
  # Runtime dependencies from the libraries the shared library links
  # (GL, GLEW, the C and C++ runtimes), and a shlibs file for packages
  # built against it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

  # The GStreamer plugin: gstreamer1.0-pamrix, the plugin in GStreamer's
  # plugin folder (its install rules are gst/'s).
  set(pamrix_deb_components deb_runtime deb_development)
  if(PAMRIX_BUILD_GSTREAMER)
    list(APPEND CPACK_COMPONENTS_ALL deb_gstreamer)
    list(APPEND pamrix_deb_components deb_gstreamer)
    set(CPACK_DEBIAN_DEB_GSTREAMER_PACKAGE_NAME gstreamer1.0-pamrix)
    set(CPACK_DEBIAN_DEB_GSTREAMER_PACKAGE_SECTION video)
    set(CPACK_DEBIAN_DEB_GSTREAMER_PACKAGE_DEPENDS "${pamrix_deb_runtime} (= ${pamrix_deb_version})")
    set(CPACK_COMPONENT_DEB_GSTREAMER_DESCRIPTION
      "${pamrix_deb_summary} This package holds the GStreamer plugin pamrix with the element pamrixdewarp.")
    # The plugin links libpamrix from the build folder: its package is the
    # dependency above.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  endif()

  # Every Debian package carries the copyright file and a changelog, dated
  # when the build is configured (or at SOURCE_DATE_EPOCH).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  string(TIMESTAMP pamrix_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    @ONLY)
  find_program(PAMRIX_GZIP gzip REQUIRED)
  execute_process(COMMAND ${PAMRIX_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  foreach(component ${pamrix_deb_components})
    string(TOUPPER ${component} upper)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
endif()
# include(CPack) follows at the end of the top CMakeLists.txt, once the tools'
# component is known (cmake/pamrix_tools_packaging.cmake).
