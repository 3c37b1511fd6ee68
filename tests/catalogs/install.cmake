# cmake -DBUILD=dir -DPREFIX=dir -DFOLDER=rel -DBUILT=dir -P install.cmake
# Installs the build into PREFIX; PREFIX/FOLDER must then hold exactly the
# catalogues built beside the module, BUILT, byte for byte.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB built RELATIVE ${BUILT} ${BUILT}/*.catalog)
file(GLOB installed RELATIVE ${PREFIX}/${FOLDER} ${PREFIX}/${FOLDER}/*)
list(SORT built)
list(SORT installed)
if(NOT built OR NOT installed STREQUAL built)
  message(FATAL_ERROR "${PREFIX}/${FOLDER} holds \"${installed}\", the build \"${built}\"")
endif()
foreach(name ${built})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${PREFIX}/${FOLDER}/${name} ${BUILT}/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "the installed ${name} is not the built one")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
