# Packs the NuGet package (see nuget.cmake): cmake -P make_nupkg.cmake with
# STAGE, OUTPUT, NUSPEC, PARTS, ASSEMBLY, DOC, WIN_X64_DLL and LINUX_X64_SO.
foreach(pair "WIN_X64_DLL;PAMRIX_NUGET_WIN_X64_DLL" "LINUX_X64_SO;PAMRIX_NUGET_LINUX_X64_SO")
  list(GET pair 0 file)
  list(GET pair 1 variable)
  if(NOT ${file} OR NOT EXISTS "${${file}}")
    message(FATAL_ERROR "nuget: the package needs both native libraries; configure with -D${variable}=<path> "
      "(given: '${${file}}')")
  endif()
endforeach()
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/lib/netstandard2.0 ${STAGE}/runtimes/win-x64/native ${STAGE}/runtimes/linux-x64/native ${STAGE}/_rels)
file(COPY_FILE ${NUSPEC} ${STAGE}/Pamrix.nuspec)
file(COPY_FILE ${PARTS}/content_types.xml "${STAGE}/[Content_Types].xml")
file(COPY_FILE ${PARTS}/rels.xml ${STAGE}/_rels/.rels)
file(COPY_FILE ${ASSEMBLY} ${STAGE}/lib/netstandard2.0/Pamrix.Net.dll)
file(COPY_FILE ${DOC} ${STAGE}/lib/netstandard2.0/Pamrix.Net.xml)
file(COPY_FILE ${WIN_X64_DLL} ${STAGE}/runtimes/win-x64/native/pamrix.dll)
file(COPY_FILE ${LINUX_X64_SO} ${STAGE}/runtimes/linux-x64/native/libpamrix.so.1)
# Without their debugging sections, as the other packages ship them.
find_program(PAMRIX_NUGET_STRIP_ELF strip)
find_program(PAMRIX_NUGET_STRIP_PE x86_64-w64-mingw32-strip)
foreach(pair "PAMRIX_NUGET_STRIP_ELF;runtimes/linux-x64/native/libpamrix.so.1"
             "PAMRIX_NUGET_STRIP_PE;runtimes/win-x64/native/pamrix.dll")
  list(GET pair 0 strip)
  list(GET pair 1 library)
  if(${strip})
    execute_process(COMMAND ${${strip}} --strip-debug ${STAGE}/${library} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip
    Pamrix.nuspec "[Content_Types].xml" _rels lib runtimes
  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "nuget: ${OUTPUT}")
