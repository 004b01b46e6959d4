# Run as: cmake -DCHECK=<tools/check-layers.sh> -DHELPERS=<cmake/ZeqHelpers.cmake> -DWORK=<folder>
#               -P CheckLayersRefuses.cmake
# The layer check, run over small trees of its own: it passes an engine header that only
# forward-declares a class of the user interface, and refuses an engine source that includes a
# JUCE module of the user interface or a header of a later layer.
function(check_tree expect_pass pattern)
  execute_process(COMMAND ${CHECK} ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_pass AND NOT status EQUAL 0)
    message(FATAL_ERROR "refused a tree it should pass:\n${out}${err}")
  endif()
  if(NOT expect_pass AND status EQUAL 0)
    message(FATAL_ERROR "passed a tree it should refuse:\n${out}${err}")
  endif()
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "expected \"${pattern}\" in:\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/engine/core ${WORK}/ui/widgets)
file(COPY ${HELPERS} DESTINATION ${WORK}/cmake)
file(WRITE ${WORK}/engine/core/Element.h "#pragma once\n\nnamespace juce\n{\nclass Component;\n}\n")
file(WRITE ${WORK}/ui/widgets/Knob.h "#pragma once\n\n#include <juce_gui_basics/juce_gui_basics.h>\n#include \"engine/core/Element.h\"\n")
check_tree(TRUE "1 includes follow the order")

file(WRITE ${WORK}/engine/core/Alert.cpp "#include \"engine/core/Element.h\"\n#include <juce_gui_basics/juce_gui_basics.h>\n")
check_tree(FALSE "engine/core/Alert.cpp:2: the engine names the user-interface module juce_gui_basics")
file(REMOVE ${WORK}/engine/core/Alert.cpp)

file(WRITE ${WORK}/engine/core/Draw.h "#pragma once\n#include <juce_graphics/juce_graphics.h>\n")
check_tree(FALSE "engine/core/Draw.h:2: the engine names the user-interface module juce_graphics")
file(REMOVE ${WORK}/engine/core/Draw.h)

file(WRITE ${WORK}/engine/core/Upward.cpp "#include \"ui/widgets/Knob.h\"\n")
check_tree(FALSE "engine/core/Upward.cpp:1: the engine layer includes ui/widgets/Knob.h of the later layer ui")
file(REMOVE_RECURSE ${WORK})
message(STATUS "the layer check refuses what it must")
