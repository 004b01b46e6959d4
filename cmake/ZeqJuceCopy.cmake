# JUCE's modules compiled from a copy in the build tree with the project's patches applied
# (cmake/juce/patches/*.patch, in name order), so that the installed package is left as it is.
# The copy is made again when the installed modules or a patch change. Every JUCE module target
# (the library compiled into zeq_juce and the format wrappers compiled into each plug-in) then
# takes its sources and headers from the copy. Call after find_package(JUCE).
function(zeq_use_patched_juce_copy)
  set(copy "${CMAKE_BINARY_DIR}/juce-modules")
  file(GLOB patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/juce/patches/*.patch")
  list(SORT patches)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

  # What the copy is made of: the installed modules' version and the patches' contents.
  set(stamp "${JUCE_MODULES_DIR};${JUCE_VERSION}")
  foreach(patch IN LISTS patches)
    file(SHA256 "${patch}" sum)
    string(APPEND stamp ";${sum}")
  endforeach()
  set(stampFile "${copy}/.zeq-stamp")
  set(made "")
  if(EXISTS "${stampFile}")
    file(READ "${stampFile}" made)
  endif()
  if(NOT made STREQUAL stamp)
    find_program(ZEQ_PATCH patch REQUIRED)
    file(REMOVE_RECURSE "${copy}")
    file(COPY "${JUCE_MODULES_DIR}/" DESTINATION "${copy}")
    foreach(patch IN LISTS patches)
      execute_process(COMMAND "${ZEQ_PATCH}" -p1 --forward --batch --quiet -i "${patch}"
                      WORKING_DIRECTORY "${copy}" RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
      if(failed)
        file(REMOVE_RECURSE "${copy}")
        message(FATAL_ERROR "${patch} does not apply to the JUCE modules in ${JUCE_MODULES_DIR}:\n${out}")
      endif()
    endforeach()
    # The copy keeps the installed files' times: made again (a patch added or taken out), its
    # files are newer than anything compiled from the one before.
    file(GLOB_RECURSE copied "${copy}/*")
    file(TOUCH_NOCREATE ${copied})
    file(WRITE "${stampFile}" "${stamp}")
    message(STATUS "JUCE modules copied to ${copy} and patched")
  endif()

  get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
  list(FILTER targets INCLUDE REGEX "^juce_")
  foreach(target IN LISTS targets)
    foreach(property INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
                     INTERFACE_JUCE_MODULE_PATH INTERFACE_JUCE_MODULE_SOURCES INTERFACE_JUCE_MODULE_HEADERS)
      get_target_property(value ${target} ${property})
      if(value)
        string(REPLACE "${JUCE_MODULES_DIR}" "${copy}" value "${value}")
        set_target_properties(${target} PROPERTIES ${property} "${value}")
      endif()
    endforeach()
  endforeach()
  set(ZEQ_JUCE_MODULES_COPY "${copy}" PARENT_SCOPE)
endfunction()
