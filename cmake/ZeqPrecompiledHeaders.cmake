# Precompiled headers: the outside headers that nearly every source includes (the standard
# library, Boost, tinyxml2, JUCE's core, GoogleTest in the tests) are parsed once per build
# instead of once per source. A precompiled header holds only for sources compiled with the
# flags it was made with, so each kind of target reuses the header of one holder target made
# with its own code model: position-independent code for libraries and plug-in modules,
# position-independent executables for programs.
option(ZEQ_PRECOMPILED_HEADERS "Precompile the outside headers that nearly every source includes" ON)

# A holder: an empty object library that makes the precompiled header <header> with the
# usage requirements of <libs>, for position-independent executables when PIE is given.
#   zeq_pch_holder(<kind> <header> [PIE] LIBS <target>...)
function(zeq_pch_holder kind header)
  cmake_parse_arguments(H "PIE" "" "LIBS" ${ARGN})
  if(NOT ZEQ_PRECOMPILED_HEADERS)
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/pch/zeq_pch_${kind}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "")
  endif()
  add_library(zeq_pch_${kind} OBJECT ${src})
  target_link_libraries(zeq_pch_${kind} PRIVATE ${H_LIBS})
  if(H_PIE)
    set_target_properties(zeq_pch_${kind} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(zeq_pch_${kind} PRIVATE -fPIE)
  endif()
  target_precompile_headers(zeq_pch_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header})
endfunction()

# Lets <target> use the precompiled header of the holder <kind>.
function(zeq_use_pch target kind)
  if(ZEQ_PRECOMPILED_HEADERS AND TARGET zeq_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM zeq_pch_${kind})
    # The header was made with Boost's usage requirements: a target that does not link Boost
    # itself needs its definition, or the compiler ignores the header and parses every include.
    target_compile_definitions(${target} PRIVATE BOOST_ALL_NO_LIB)
  endif()
endfunction()

# True in <out> when the module or one it stands on links JUCE (and so sees its headers).
function(zeq_module_sees_juce name out)
  zeq_module_closure(${name} closure)
  set(found FALSE)
  foreach(m ${closure})
    get_property(libs GLOBAL PROPERTY ZEQ_MODULE_LIBS_${m})
    if("zeq_juce" IN_LIST libs)
      set(found TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The modules of a layer use the precompiled header of their kind (the foundation and the engine
# the library one, the user interface and the host the interface one).
function(zeq_layer_use_pch layer kind)
  get_property(mods GLOBAL PROPERTY ZEQ_LAYER_${layer})
  foreach(m ${mods})
    zeq_module_sees_juce(${m} juce)
    if(juce)
      zeq_use_pch(zeq_${m} ${kind})
    endif()
  endforeach()
endfunction()

# Every test program under tests/ that links the tests' main uses the tests' precompiled header.
# Fuzz targets keep their own flags (libFuzzer's instrumentation) and are left out.
function(zeq_tests_use_pch)
  set(dirs ${PROJECT_SOURCE_DIR}/tests)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(type STREQUAL "EXECUTABLE" AND libs AND "zeq_test_main" IN_LIST libs)
        zeq_use_pch(${t} test)
      endif()
    endforeach()
  endwhile()
endfunction()
