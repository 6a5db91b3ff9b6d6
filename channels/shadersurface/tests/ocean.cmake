# The ocean effect family: the wave field, the grid and bump data and the
# programs (without a device), and ocean_bench, one frame's CPU work.
set(ocean_sources ${CMAKE_CURRENT_SOURCE_DIR}/../effects/OceanWaveField.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../effects/OceanGrid.cpp)
zelvo_test(ocean_data_test
  SOURCES ocean_wavefield_test.cpp ocean_grid_test.cpp ocean_programs_test.cpp ${ocean_sources}
  LIBS zelvo_d3dx8 zelvo_d3d8_shader_tokens zelvo_d3d8_test_headers)
target_include_directories(ocean_data_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../effects)
target_compile_definitions(ocean_data_test PRIVATE OCEAN_PROGRAMS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../programs")

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(ocean_bench ocean_bench.cpp ${ocean_sources})
  target_include_directories(ocean_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../effects)
  target_link_libraries(ocean_bench PRIVATE zelvo_d3dx8 benchmark::benchmark zelvo_test_support)
endif()

# The effect in the shader surface over the rig's engine: the call log, the
# buffers' contents and the headless picture.
shader_test(ocean_effect_test ocean_test.cpp ${ocean_sources})
