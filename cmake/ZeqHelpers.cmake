# Shared settings for our own targets.
function(zeq_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# Sources named *Avx2.cpp hold the AVX2 forms of lane-parallel kernels: only they are compiled
# for that instruction set (the rest of the module stays at the x86-64 baseline and picks a form
# at run time). No source contracts a * b + c on its own, so each form computes the same bits.
# *Avx2Fma.cpp adds fused multiply-add (kernels that write it out as intrinsics), *Avx.cpp is
# AVX alone, for processors that have it without AVX2.
function(zeq_simd_sources)
  foreach(src ${ARGN})
    if(src MATCHES "Avx2\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-ffp-contract=off")
    elseif(src MATCHES "Avx2Fma\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=off")
    elseif(src MATCHES "Avx\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx;-ffp-contract=off")
    endif()
    # A precompiled header is valid only for the instruction set it was made for.
    if(src MATCHES "Avx(2|2Fma)?\\.cpp$")
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Numeric kernels whose comparisons are loop counts: in the libFuzzer build they are compiled
# without comparison tracing, which cost more than the kernels themselves and tells the fuzzer
# nothing (their edges are still covered, and the sanitizers still check them). Call it in the
# folder whose module compiles the sources.
function(zeq_fuzz_numeric_kernels)
  if(ZEQ_LIBFUZZER)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  endif()
endfunction()

# The layers in the order they stand on each other: a module may use modules of its own layer
# and of the layers before it, never of a later one.
set(ZEQ_LAYER_ORDER utils engine ui host products)

# Position of a layer in ZEQ_LAYER_ORDER (-1 for none).
function(zeq_layer_rank layer out)
  list(FIND ZEQ_LAYER_ORDER "${layer}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# Stops configuring when a module of one layer names a module of a later layer.
function(zeq_require_layer_order module layer dep dep_layer)
  zeq_layer_rank("${layer}" mine)
  zeq_layer_rank("${dep_layer}" theirs)
  if(theirs GREATER mine)
    message(FATAL_ERROR "zeq_module(${module}): the ${layer} layer names the module ${dep} of the later layer "
                        "${dep_layer}; the layers stand on each other in the order ${ZEQ_LAYER_ORDER}")
  endif()
endfunction()

# Checks every module's DEPS once all layers are defined (a DEPS entry may name a module of the
# same layer that comes later in folder order).
function(zeq_check_module_layers)
  get_property(modules GLOBAL PROPERTY ZEQ_MODULES)
  foreach(m ${modules})
    get_property(layer GLOBAL PROPERTY ZEQ_MODULE_LAYER_${m})
    get_property(deps GLOBAL PROPERTY ZEQ_MODULE_DEPS_${m})
    foreach(dep ${deps})
      get_property(known GLOBAL PROPERTY ZEQ_MODULE_LAYER_${dep} SET)
      if(NOT known)
        message(FATAL_ERROR "zeq_module(${m}): no module named ${dep}")
      endif()
      get_property(dep_layer GLOBAL PROPERTY ZEQ_MODULE_LAYER_${dep})
      zeq_require_layer_order(${m} ${layer} ${dep} ${dep_layer})
    endforeach()
  endforeach()
endfunction()

# A module is one folder of a layer: an object library zeq_<name> built from
# every source in the folder and its subfolders (a module may group its files by
# family in subfolders that have no CMakeLists.txt), with the modules it stands on.
# Layers are made of their modules' objects; tests link a module with everything
# below it, so a module builds and tests without the rest of its layer.
#   zeq_module(<name> LAYER <layer> [DEPS <module>...] [LIBS <target>...])
function(zeq_module name)
  cmake_parse_arguments(M "" "LAYER" "DEPS;LIBS" ${ARGN})
  zeq_layer_rank("${M_LAYER}" rank)
  if(rank LESS 0)
    message(FATAL_ERROR "zeq_module(${name}): LAYER must be one of ${ZEQ_LAYER_ORDER}")
  endif()
  # A module of a later layer is already known when it was defined first; the rest are checked
  # by zeq_check_module_layers.
  foreach(dep ${M_DEPS})
    get_property(known GLOBAL PROPERTY ZEQ_MODULE_LAYER_${dep} SET)
    if(known)
      get_property(dep_layer GLOBAL PROPERTY ZEQ_MODULE_LAYER_${dep})
      zeq_require_layer_order(${name} ${M_LAYER} ${dep} ${dep_layer})
    endif()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(target zeq_${name})
  if(NOT sources)
    # A header-only module still makes an object library.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/zeq_${name}_empty.cpp)
    file(WRITE ${stub} "")
    list(APPEND sources ${stub})
  endif()
  add_library(${target} OBJECT ${sources})
  zeq_target_defaults(${target})
  zeq_simd_sources(${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(dep ${M_DEPS})
    target_link_libraries(${target} PUBLIC zeq_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZEQ_LAYER_${M_LAYER} ${name})
  set_property(GLOBAL APPEND PROPERTY ZEQ_MODULES ${name})
  set_property(GLOBAL PROPERTY ZEQ_MODULE_LAYER_${name} ${M_LAYER})
  set_property(GLOBAL PROPERTY ZEQ_MODULE_DEPS_${name} ${M_DEPS})
  set_property(GLOBAL PROPERTY ZEQ_MODULE_LIBS_${name} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZEQ_LAYER_LIBS_${M_LAYER} ${M_LIBS})
endfunction()

# All modules a module stands on, itself included, deepest first.
function(zeq_module_closure name out)
  set(result)
  get_property(deps GLOBAL PROPERTY ZEQ_MODULE_DEPS_${name})
  foreach(dep ${deps})
    zeq_module_closure(${dep} sub)
    list(APPEND result ${sub})
  endforeach()
  list(APPEND result ${name})
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The layer's one static library, from its modules' objects.
function(zeq_layer layer)
  get_property(mods GLOBAL PROPERTY ZEQ_LAYER_${layer})
  set(objs)
  foreach(m ${mods})
    list(APPEND objs $<TARGET_OBJECTS:zeq_${m}>)
  endforeach()
  if(NOT objs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/zeq_${layer}_empty.cpp)
    file(WRITE ${stub} "")
    list(APPEND objs ${stub})
  endif()
  add_library(zeq_${layer} STATIC ${objs})
  target_include_directories(zeq_${layer} PUBLIC ${PROJECT_SOURCE_DIR})
  # The modules' outside libraries, without their objects a second time.
  get_property(ext GLOBAL PROPERTY ZEQ_LAYER_LIBS_${layer})
  if(ext)
    list(REMOVE_DUPLICATES ext)
  endif()
  target_link_libraries(zeq_${layer} PUBLIC zeq_juce ${ext})
endfunction()

# Links a target with the objects of the given modules and all below them.
function(zeq_link_modules target)
  set(all)
  foreach(m ${ARGN})
    zeq_module_closure(${m} c)
    list(APPEND all ${c})
  endforeach()
  list(REMOVE_DUPLICATES all)
  foreach(m ${all})
    target_link_libraries(${target} PRIVATE zeq_${m})
  endforeach()
endfunction()

# One test program per module: tests/<layer>/<module>/ and its subfolders (which mirror the
# module's own) become zeq_<module>_tests, each test a ctest entry.
#   zeq_module_tests(<module> <folder> [EXTRA <module>...])
function(zeq_module_tests name dir)
  cmake_parse_arguments(T "" "" "EXTRA" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target zeq_${name}_tests)
  add_executable(${target} ${sources})
  zeq_target_defaults(${target})
  zeq_link_modules(${target} ${name} ${T_EXTRA})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock zeq_test_main)
  zeq_register_tests(${target})
endfunction()

# The programs that run as shards with ZEQ_SHARD_TESTS, and into how many.
set(ZEQ_TEST_SHARD_COUNTS zeq_effects_tests=24 zeq_oscillators_tests=8 zeq_voice_bench_tests=8 zeq_dsp_tests=4
  zeq_samples_tests=4 zeq_processing_tests=4 zeq_synth_tests=4 zeq_envelopes_tests=2 zeq_eventprocessors_tests=2
  zeq_containers_tests=2)

# Each test of a program a ctest entry; with ZEQ_SHARD_TESTS, the programs of hundreds of tests
# as a few shards instead, each one process for its share of the tests. Under AddressSanitizer a
# test process takes about half a CPU second to start and end (the sanitizer's own set-up and leak
# check, the engine's start-up statics), longer than most of these tests run.
function(zeq_register_tests target)
  set(shards 1)
  if(ZEQ_SHARD_TESTS)
    foreach(entry IN LISTS ZEQ_TEST_SHARD_COUNTS)
      if(entry MATCHES "^${target}=([0-9]+)$")
        set(shards ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  if(shards LESS 2)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(name ${target}.Shard${i}Of${shards})
    add_test(NAME ${name} COMMAND ${target} --gtest_filter=-*Stress*)
    # Started first: each runs far longer than a single test.
    set_tests_properties(${name} PROPERTIES TIMEOUT 3000 COST 1000
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
  endforeach()
  # The stress runs apart, so that a run leaving out the tests named "Stress" leaves them out here.
  add_test(NAME ${target}.Stress COMMAND ${target} --gtest_filter=*Stress*)
  set_tests_properties(${target}.Stress PROPERTIES TIMEOUT 3000)
endfunction()

# A fuzz target: its sources define LLVMFuzzerTestOneInput. Built with libFuzzer in the libFuzzer
# build (ZEQ_LIBFUZZER, where the libraries carry its coverage hooks), else with the project's own
# bounded mutation driver; either way one ctest entry "Fuzz.<name>" runs it for a bounded count of
# inputs. Its corpus is its work folder (where the target may write seeds of its own making from
# LLVMFuzzerInitialize, and where libFuzzer keeps what it finds) and each SEEDS folder: the name of
# a folder of real files under tests/fuzz/seeds/, or a path. Not built under ThreadSanitizer.
# The run holds a memory cap: an input during which the heap grows by more than ZEQ_FUZZ_MALLOC_LIMIT_MB
# (libFuzzer: one allocation that large), or after which the process is resident in more than
# ZEQ_FUZZ_RSS_LIMIT_MB, fails it; the readers' own bounds must keep every input below.
#   zeq_fuzz_target(<name> SOURCES <file>... MODULES <module>... [LIBS <target>...] [RUNS <n>]
#                   [SEEDS <folder>...] [MAX_LEN <n>])
set(ZEQ_FUZZ_MALLOC_LIMIT_MB 256 CACHE STRING "Heap growth over one fuzz input that fails the run (MiB)")
set(ZEQ_FUZZ_RSS_LIMIT_MB 2048 CACHE STRING "Resident size of a fuzz run that fails it (MiB)")
function(zeq_fuzz_target name)
  cmake_parse_arguments(F "" "RUNS;MAX_LEN" "SOURCES;MODULES;LIBS;SEEDS" ${ARGN})
  if(ZEQ_SANITIZE MATCHES "thread")
    return()
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  set(target zeq_fuzz_${name})
  add_executable(${target} ${F_SOURCES})
  zeq_target_defaults(${target})
  zeq_link_modules(${target} ${F_MODULES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(ZEQ_LIBFUZZER)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    # The driver counts the heap through the counting malloc (the sanitizers' hooks in their builds).
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/FuzzDriver.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/MallocCounter.cpp)
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${name})
  file(MAKE_DIRECTORY ${work})
  set(seeds)
  foreach(folder ${F_SEEDS})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${folder})
      set(folder ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${folder})
    endif()
    if(NOT IS_DIRECTORY ${folder})
      message(FATAL_ERROR "zeq_fuzz_target(${name}): no seed folder ${folder}")
    endif()
    list(APPEND seeds ${folder})
  endforeach()
  # libFuzzer scans the heap for leaks after every input whose allocations and frees differ in
  # count, which made the slowest targets ten times slower; LeakSanitizer still checks at exit.
  add_test(NAME Fuzz.${name} COMMAND ${target} -runs=${F_RUNS} -seed=1 -max_len=${F_MAX_LEN} -detect_leaks=0
    -malloc_limit_mb=${ZEQ_FUZZ_MALLOC_LIMIT_MB} -rss_limit_mb=${ZEQ_FUZZ_RSS_LIMIT_MB} ${work} ${seeds})
  # The leaks of outside libraries that tests/lsan.supp names are not the target's findings.
  set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endfunction()

# Embeds a product's resource archive (tools/assetgen) in a target: a plug-in made by
# juce_add_plugin gets it in every format module, any other target directly. The archive
# registers itself when the module loads.
#   zeq_product_resources(<target> <Product>)
function(zeq_product_resources target product)
  get_property(src GLOBAL PROPERTY ZEQ_RESOURCE_SOURCE_${product})
  if(NOT src)
    message(FATAL_ERROR "zeq_product_resources: no resource archive for ${product}")
  endif()
  set(targets)
  get_target_property(formats ${target} JUCE_FORMATS)
  if(formats)
    foreach(format ${formats})
      if(TARGET ${target}_${format})
        list(APPEND targets ${target}_${format})
      endif()
    endforeach()
  else()
    set(targets ${target})
  endif()
  foreach(t ${targets})
    target_sources(${t} PRIVATE ${src})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR})
    add_dependencies(${t} zeq_archive_${product})
  endforeach()
endfunction()

# Under ThreadSanitizer only the tests whose names say they race threads run (tools/test.sh picks
# them by name), so only their sources are compiled: a test program keeps the sources that declare
# such a test or suite ("Concurrent", "Stress", "Race" or "Threaded" in its name, in the source or
# in a header of the tests folder it includes) and the sources that declare no test at all (the
# programs' shared support), and a program left with no racing test is not built.
function(zeq_tsan_leave_out_quiet_tests)
  set(racing "(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)[ \t]*\\([^)]*(Concurrent|Stress|Race|Threaded)")
  set(anytest "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P)[ \t]*\\(")
  # A source that defines at file scope what the libraries ask of their program (the plug-in's
  # definition, zeq::getPluginDefinition()) stays, whatever its tests: the program links none
  # without it.
  set(provides "^[^ \t#/].*[ *&]zeq::[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(")
  set(dirs ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/products)
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${here})
  endwhile()
  set(quiet)
  set(trimmed 0)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(srcdir ${t} SOURCE_DIR)
    if(NOT srcdir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    set(kept)
    set(found FALSE)
    foreach(s ${srcs})
      set(abs ${s})
      if(NOT IS_ABSOLUTE ${abs})
        set(abs ${srcdir}/${abs})
      endif()
      if(NOT EXISTS ${abs} OR IS_DIRECTORY ${abs})
        list(APPEND kept ${s})  # generated sources hold no tests
        continue()
      endif()
      # The source with the headers of the tests folder it includes.
      set(files ${abs})
      get_filename_component(sdir ${abs} DIRECTORY)
      file(STRINGS ${abs} incs REGEX "^#include \"[^\"]+\"")
      foreach(inc ${incs})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${inc}")
        foreach(base ${sdir} ${PROJECT_SOURCE_DIR}/tests)
          if(EXISTS ${base}/${inc})
            list(APPEND files ${base}/${inc})
            break()
          endif()
        endforeach()
      endforeach()
      set(races FALSE)
      set(tests FALSE)
      file(STRINGS ${abs} defines REGEX "${provides}" LIMIT_COUNT 1)
      foreach(f ${files})
        file(STRINGS ${f} hits REGEX "${racing}" LIMIT_COUNT 1)
        if(hits)
          set(races TRUE)
          break()
        endif()
      endforeach()
      if(NOT races)
        foreach(f ${files})
          file(STRINGS ${f} hits REGEX "${anytest}" LIMIT_COUNT 1)
          if(hits)
            set(tests TRUE)
            break()
          endif()
        endforeach()
      endif()
      if(races)
        set(found TRUE)
        list(APPEND kept ${s})
      elseif(NOT tests OR defines)
        list(APPEND kept ${s})
      else()
        math(EXPR trimmed "${trimmed} + 1")
      endif()
    endforeach()
    if(found)
      set_property(TARGET ${t} PROPERTY SOURCES ${kept})
    else()
      set_property(TARGET ${t} PROPERTY EXCLUDE_FROM_ALL TRUE)
      list(APPEND quiet ${t})
    endif()
  endforeach()
  list(LENGTH quiet n)
  message(STATUS "ThreadSanitizer build leaves out ${n} test programs without racing tests and ${trimmed} sources of quiet tests")
  set_property(GLOBAL PROPERTY ZEQ_TSAN_QUIET_TESTS ${quiet})
endfunction()
