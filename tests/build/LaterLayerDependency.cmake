# Run as: cmake -DZEQ_HELPERS=<cmake/ZeqHelpers.cmake> -P LaterLayerDependency.cmake
# An engine module naming a host module must stop the configuration with the layer message;
# one naming a module of its own or an earlier layer passes.
include(${ZEQ_HELPERS})
zeq_require_layer_order(elements engine text utils)
zeq_require_layer_order(plugin host lookandfeel ui)
zeq_require_layer_order(wendrel engine plugin host)
message(STATUS "not refused")
