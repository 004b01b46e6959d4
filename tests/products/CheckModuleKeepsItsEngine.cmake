# Fails unless the module carries its own copy of the engine's process-wide objects and shares
# none of them with the process that loads it: the registries' accessors are defined in the
# module and bound locally, the module imports nothing of the engine, and no symbol of it has
# the process-wide unique binding. A host loading two deliverables then gives each its own
# parameter registry, whose ids start at 1, and its own element registry.
# Run as: cmake -DMODULE=<file> -P CheckModuleKeepsItsEngine.cmake
cmake_minimum_required(VERSION 3.25)
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)

execute_process(COMMAND ${NM} -C --defined-only "${MODULE}" OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
foreach(accessor "zeq::ParameterRegistry::instance()" "zeq::ElementRegistry::instance()")
  string(REPLACE "(" "\\(" pattern "${accessor}")
  string(REPLACE ")" "\\)" pattern "${pattern}")
  if(NOT defined MATCHES "\n[0-9a-fA-F]+ t ${pattern}\n")
    message(FATAL_ERROR "the module holds no local definition of ${accessor}")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D -C --undefined-only "${MODULE}" OUTPUT_VARIABLE imported RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${imported}")
set(count 0)
foreach(line ${lines})
  math(EXPR count "${count} + 1")
  if(line MATCHES "zeq::")
    message(FATAL_ERROR "the module imports an engine symbol: ${line}")
  endif()
endforeach()

execute_process(COMMAND ${READELF} --dyn-syms -W "${MODULE}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
if(dynamic MATCHES " UNIQUE ")
  string(REGEX MATCH "[^\n]* UNIQUE [^\n]*" line "${dynamic}")
  message(FATAL_ERROR "the module shares a unique symbol with the process: ${line}")
endif()
message(STATUS "own registries, ${count} imported symbols, none of the engine")
