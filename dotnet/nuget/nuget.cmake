# The target `nuget`: Pamrix.<version>.nupkg in the build folder, a zip with
#   Pamrix.nuspec, [Content_Types].xml, _rels/.rels,
#   lib/netstandard2.0/Pamrix.Net.dll and Pamrix.Net.xml,
#   runtimes/win-x64/native/pamrix.dll, runtimes/linux-x64/native/libpamrix.so.1.
# A build makes one of the two native libraries; the other comes from a build
# for the other platform, named by the cache variable below.
if(WIN32)
  set(pamrix_nuget_own_variable PAMRIX_NUGET_WIN_X64_DLL)
else()
  set(pamrix_nuget_own_variable PAMRIX_NUGET_LINUX_X64_SO)
endif()
set(PAMRIX_NUGET_WIN_X64_DLL "" CACHE FILEPATH
  "pamrix.dll of a win64 build for the NuGet package (a Windows build uses its own)")
set(PAMRIX_NUGET_LINUX_X64_SO "" CACHE FILEPATH
  "libpamrix.so.1 of a Linux x86-64 build for the NuGet package (a Linux build uses its own)")
foreach(variable PAMRIX_NUGET_WIN_X64_DLL PAMRIX_NUGET_LINUX_X64_SO)
  if(${variable})
    set(pamrix_nuget_${variable} ${${variable}})
  elseif(variable STREQUAL pamrix_nuget_own_variable)
    set(pamrix_nuget_${variable} $<TARGET_FILE:pamrix>)
  else()
    set(pamrix_nuget_${variable} "")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/Pamrix.nuspec.in ${PAMRIX_DOTNET_DIR}/Pamrix.nuspec @ONLY)
set(PAMRIX_NUPKG ${PROJECT_BINARY_DIR}/Pamrix.${PROJECT_VERSION}.nupkg)
add_custom_target(nuget
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${PAMRIX_DOTNET_DIR}/nupkg -DOUTPUT=${PAMRIX_NUPKG}
    -DNUSPEC=${PAMRIX_DOTNET_DIR}/Pamrix.nuspec -DPARTS=${CMAKE_CURRENT_LIST_DIR}
    -DASSEMBLY=${PAMRIX_DOTNET_ASSEMBLY} -DDOC=${PAMRIX_DOTNET_DOC}
    -DWIN_X64_DLL=${pamrix_nuget_PAMRIX_NUGET_WIN_X64_DLL} -DLINUX_X64_SO=${pamrix_nuget_PAMRIX_NUGET_LINUX_X64_SO}
    -P ${CMAKE_CURRENT_LIST_DIR}/make_nupkg.cmake
  COMMENT "NuGet package Pamrix.${PROJECT_VERSION}.nupkg"
  VERBATIM)
add_dependencies(nuget pamrix pamrix_dotnet)
