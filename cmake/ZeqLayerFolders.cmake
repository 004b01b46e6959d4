# Adds every folder of the current layer that declares a module.
file(GLOB _zeq_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
foreach(_zeq_dir ${_zeq_dirs})
  if(IS_DIRECTORY ${_zeq_dir} AND EXISTS ${_zeq_dir}/CMakeLists.txt)
    add_subdirectory(${_zeq_dir})
  endif()
endforeach()
