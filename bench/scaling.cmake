# The scaling benchmarks (scaling_bench.cpp), included by bench/CMakeLists.txt: two modules
# generated at build time, of 500 and 65,535 strings, beside the bench modules in ${resources}.
set(scale_small_strings 500)
set(scale_large_strings 65535)
foreach(size small large)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/scale${size}.rc)
  add_custom_command(OUTPUT ${rc}
    COMMAND ${CMAKE_COMMAND} -DCOUNT=${scale_${size}_strings} -DOUT=${rc}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/string_module.cmake
    DEPENDS string_module.cmake VERBATIM)
  multilang_add_resource_module(bench_module_scale_${size} ${rc}
                                ${resources}/scale${size}en-US.dll)
endforeach()

add_executable(multilang_scaling_bench scaling_bench.cpp)
target_link_libraries(multilang_scaling_bench PRIVATE multilang_testing benchmark::benchmark)
target_include_directories(multilang_scaling_bench PRIVATE ${PROJECT_SOURCE_DIR}/include
                           ${PROJECT_SOURCE_DIR}/src)
target_sources(multilang_scaling_bench PRIVATE ${PROJECT_SOURCE_DIR}/src/server/routes.cpp)
target_compile_definitions(multilang_scaling_bench PRIVATE MULTILANG_BENCH_DATA="${data}"
  MULTILANG_BENCH_SMALL_STRINGS=${scale_small_strings}
  MULTILANG_BENCH_LARGE_STRINGS=${scale_large_strings})
set_target_properties(multilang_scaling_bench PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(multilang_scaling_bench bench_module_scale_small bench_module_scale_large
                 bench_module_en-US)
