# The Windows test host: GoogleTest (the WGL context that stands in for the
# EGL one of the Linux tests is in common/). Included by tests/CMakeLists.txt on Windows.

# GoogleTest: an installed package (vcpkg and the like) where there is one,
# otherwise built from source; a cross-build finds Debian's sources.
find_package(GTest QUIET)
if(NOT TARGET GTest::gtest)
  set(PAMRIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the Windows tests")
  if(NOT EXISTS ${PAMRIX_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found: install it or set PAMRIX_GTEST_SOURCE_DIR")
  endif()
  # Win32 threading inside GoogleTest; static, like everything the tests link.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${PAMRIX_GTEST_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gmock)
    # The headers are third-party: keep the project's warnings off them.
    get_target_property(includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(${library} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}")
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()

# Looked up beside the test executable (tests/support/process.h).
set(PAMRIX_CONTEXT_PROBE_PATH $<TARGET_FILE_NAME:pamrix_context_probe>)
