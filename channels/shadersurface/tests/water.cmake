# The water and Dot3 bump effects: their program texts on the Direct3D layer
# (no engine), then the effects in the shader surface.
zelvo_test(water_programs_test SOURCES water_programs_test.cpp dot3_basis_test.cpp water_math_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/d3d8/tests/test_device.cpp
  LIBS zelvo_d3d8 zelvo_d3dx8)
target_include_directories(water_programs_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../effects
  ${PROJECT_SOURCE_DIR}/platform/d3d8/tests)
target_compile_definitions(water_programs_test PRIVATE ZELVO_PROGRAMS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../programs")
