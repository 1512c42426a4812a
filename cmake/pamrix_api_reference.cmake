# The API reference: HTML made by doxygen from the public header, target
# pamrix_api_reference (part of the default build where doxygen is found).
# Any doxygen warning fails it, an undocumented macro, type, function or
# parameter among them. The Debian package libpamrix-dev carries it in
# /usr/share/doc/libpamrix-dev/html, the Windows zip in doc/html.
find_package(Doxygen QUIET)
option(PAMRIX_BUILD_API_REFERENCE "Build the API reference with doxygen" ${DOXYGEN_FOUND})
if(NOT PAMRIX_BUILD_API_REFERENCE)
  return()
endif()
if(NOT DOXYGEN_FOUND)
  message(FATAL_ERROR "PAMRIX_BUILD_API_REFERENCE needs doxygen")
endif()

set(DOXYGEN_PROJECT_NAME pamrix)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_PROJECT_BRIEF "Dewarping of multi-sensor panoramic camera video with OpenGL")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/api-reference)
set(DOXYGEN_OPTIMIZE_OUTPUT_FOR_C YES)
set(DOXYGEN_FULL_PATH_NAMES NO)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_HAVE_DOT NO)
set(DOXYGEN_HTML_TIMESTAMP NO)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_IF_DOC_ERROR YES)
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
doxygen_add_docs(pamrix_api_reference ${PROJECT_SOURCE_DIR}/include/pamrix/pamrix.h ALL
  COMMENT "API reference (doxygen)")

if(WIN32)
  install(DIRECTORY ${DOXYGEN_OUTPUT_DIRECTORY}/html/ DESTINATION doc/html COMPONENT development)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  install(DIRECTORY ${DOXYGEN_OUTPUT_DIRECTORY}/html/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libpamrix-dev/html
    COMPONENT deb_development EXCLUDE_FROM_ALL)
endif()
