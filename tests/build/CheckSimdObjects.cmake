# Code compiled for AVX2 must stay behind the run-time choice. An object built for it may share
# no symbol with the rest of the program unless the symbol names the AVX2 architecture (so the
# linker can never pick its copy of an inline function for code that runs on any processor), and
# it may run nothing while the module loads. Objects built for AVX alone (*Avx.cpp) keep to names
# of the AVX architecture the same way.
#   cmake -DBUILD_DIR=<build tree> -P CheckSimdObjects.cmake
file(GLOB_RECURSE objects "${BUILD_DIR}/*Avx2.cpp.o" "${BUILD_DIR}/*Avx2Fma.cpp.o" "${BUILD_DIR}/*Avx.cpp.o")
if(NOT objects)
  message(FATAL_ERROR "no objects compiled for AVX2 under ${BUILD_DIR}")
endif()
set(problems)
foreach(object ${objects})
  execute_process(COMMAND nm --defined-only "${object}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  set(arch "avx2")
  if(object MATCHES "Avx\\.cpp\\.o$")
    set(arch "avx")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
      set(kind "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      # Type information and its names (clang's undefined-behaviour checks emit them for the
      # function types they check calls against) are data, the same in every object.
      if(kind MATCHES "^[WVu]$" AND NOT name MATCHES "${arch}" AND NOT name MATCHES "^DW\\.ref\\."
         AND NOT name MATCHES "^_ZT[IS]")
        list(APPEND problems "${object}: shared symbol ${name}")
      endif()
      if(name MATCHES "_GLOBAL__sub_I_")
        list(APPEND problems "${object}: runs code at load (${name})")
      endif()
    endif()
  endforeach()
endforeach()
if(problems)
  string(REPLACE ";" "\n" report "${problems}")
  message(FATAL_ERROR "${report}")
endif()
list(LENGTH objects count)
message(STATUS "${count} AVX2 objects keep their code to themselves")
