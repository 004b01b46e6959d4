# The fields of a tape product's record (`.field = "text",` or `.field = number,`, one a line) as
# ZEQ_<NAME>_<field>, in the cache so that the tests read them too.
#   zeq_read_tape_record(<Name> <record header>)
function(zeq_read_tape_record name record)
  string(TOUPPER ${name} upper)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${record})
  file(STRINGS ${record} lines REGEX "^ *\\.[A-Za-z0-9]+ = [^ ].*,$")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *\\.([A-Za-z0-9]+) = \"([^\"]*)\",$")
      set(ZEQ_${upper}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" CACHE INTERNAL "")
    elseif(line MATCHES "^ *\\.([A-Za-z0-9]+) = ([-0-9A-Za-z:x]+),$")
      set(ZEQ_${upper}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" CACHE INTERNAL "")
    endif()
  endforeach()
endfunction()

# One tape product: the VST3 bundle "Zeq <Name>.vst3" and the standalone application, built with
# juce_add_plugin from every source of the product's folder (the application is the engine's own,
# from host/standalone: the product gives only its definition), linked with every layer and with the
# product's resource archive. Hosts list it by its own name, <Name>, made by "ZEQ". The bundle's
# code, version, identifier and categories come from the product's record, <Name>Record.h, the
# same one its description and its tests read. The product's own editor components (the sources of
# its editor/ folder, if any) are built once into zeq_<name>_editor, which the plug-in and the
# editor tests link. Sets ZEQ_<NAME>_SOURCES (the product layer's sources without the format
# wrappers, for the product tests), ZEQ_<NAME>_LIBRARIES (what those sources link besides the
# layers), ZEQ_<NAME>_VST3_BUNDLE and ZEQ_<NAME>_<field> for each field of the record, and adds
# the product to the global list ZEQ_TAPE_PRODUCTS.
#   zeq_tape_product(<Name>)
function(zeq_tape_product name)
  string(TOUPPER ${name} upper)
  set(target Zeq${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(ZEQ_${upper}_SOURCES ${sources} CACHE INTERNAL "")

  zeq_read_tape_record(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}Record.h)
  foreach(field name code version bundleId vst3Categories)
    if(NOT DEFINED ZEQ_${upper}_${field})
      message(FATAL_ERROR "${name}Record.h gives no .${field}")
    endif()
  endforeach()
  if(NOT ZEQ_${upper}_name STREQUAL name)
    message(FATAL_ERROR "${name}Record.h names the product ${ZEQ_${upper}_name}")
  endif()
  string(REPLACE " " ";" categories "${ZEQ_${upper}_vst3Categories}")
  set_property(GLOBAL APPEND PROPERTY ZEQ_TAPE_PRODUCTS ${name})

  juce_add_plugin(${target}
    VERSION ${ZEQ_${upper}_version}
    COMPANY_NAME "ZEQ"
    PLUGIN_MANUFACTURER_CODE Zeqa
    PLUGIN_CODE ${ZEQ_${upper}_code}
    FORMATS VST3 Standalone
    PRODUCT_NAME "Zeq ${name}"
    PLUGIN_NAME "${name}"
    BUNDLE_ID ${ZEQ_${upper}_bundleId}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES ${categories})

  string(TOLOWER ${name} lower)
  file(GLOB editor_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/editor/*.cpp)
  set(editor_library)
  if(editor_sources)
    set(editor_library zeq_${lower}_editor)
    add_library(${editor_library} STATIC ${editor_sources})
    zeq_target_defaults(${editor_library})
    target_include_directories(${editor_library} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${editor_library} PUBLIC zeq_tapeeditor zeq_host zeq_ui zeq_engine zeq_utils zeq_juce)
    zeq_use_pch(${editor_library} interface)
  endif()
  # What a target built from ZEQ_<NAME>_SOURCES links besides the layers.
  set(ZEQ_${upper}_LIBRARIES ${editor_library} zeq_tapeeditor CACHE INTERNAL "")

  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # Hosts see the product's parameters (and the wrapper's bypass), not 2080 MIDI-controller
  # stand-ins.
  target_compile_definitions(${target} PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_MODAL_LOOPS_PERMITTED=0
                                              JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
                                              JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
  zeq_target_defaults(${target})
  # The engine prebuilt; JUCE's modules come compiled once in zeq_juce.
  target_link_libraries(${target} PRIVATE ${editor_library} zeq_tapeeditor zeq_host zeq_ui zeq_engine zeq_utils zeq_juce)
  # Pictures, font and presets: the resource archive the plug-in mounts as "Resource".
  zeq_product_resources(${target} ${name})

  # The product and its format wrappers, whose JUCE sources come from the patched copy, read JUCE's
  # headers from it first (its fixes are in them, and a header is read from one place only).
  foreach(t ${target} ${target}_VST3 ${target}_Standalone)
    target_include_directories(${t} BEFORE PRIVATE ${ZEQ_JUCE_MODULES_COPY})
  endforeach()

  # The module exports the VST3 entry points and nothing else.
  set(exports ${PROJECT_SOURCE_DIR}/cmake/vst3-exports.map)
  target_link_options(${target}_VST3 PRIVATE -Wl,--version-script=${exports})
  set_property(TARGET ${target}_VST3 APPEND PROPERTY LINK_DEPENDS ${exports})
  if(ZEQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang links the sanitizer runtime into programs only; a host built with it exports the
    # runtime to the modules it loads, so the module is linked with those symbols left open.
    target_link_options(${target}_VST3 PRIVATE -Wl,-z,undefs)
  endif()

  # The standalone program starts the engine's own application, not JUCE's stock one.
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${target}StandaloneEntry.cpp)
  file(CONFIGURE OUTPUT ${entry} CONTENT [=[
#include "host/plugin/PluginDefinition.h"
#include "host/standalone/StandaloneFilterApp.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// Named here so that the linker takes the product's factory and description before the host
// code that calls them.
[[gnu::used]] static auto* const productFactory = &createPluginFilter;
[[gnu::used]] static auto* const productDefinition = &zeq::getPluginDefinition;

juce::JUCEApplicationBase* juce_CreateApplication() { return zeq::createStandaloneApplication(); }
]=])
  target_sources(${target}_Standalone PRIVATE ${entry})
  target_include_directories(${target}_Standalone PRIVATE ${PROJECT_SOURCE_DIR})

  get_target_property(bundle ${target}_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
  set(ZEQ_${upper}_VST3_BUNDLE "${bundle}" CACHE INTERNAL "")

  # The bundle goes to the installing user's ~/.vst3 (resolved when installing), the application
  # into the prefix's bin.
  install(CODE "file(INSTALL DESTINATION \"\$ENV{HOME}/.vst3\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS
                      FILES \"${bundle}\")")
  install(TARGETS ${target}_Standalone RUNTIME DESTINATION bin)
endfunction()
