# The water and Dot3 bump effects: their program texts on the Direct3D layer
# (no engine), then the effects in the shader surface.
zelvo_test(water_programs_test SOURCES water_programs_test.cpp dot3_basis_test.cpp water_math_test.cpp
  LIBS zelvo_d3d8_test_device zelvo_d3d8 zelvo_d3dx8)
target_include_directories(water_programs_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../effects)
target_compile_definitions(water_programs_test PRIVATE ZELVO_PROGRAMS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../programs")

zelvo_test(water_effect_test SOURCES water_effect_test.cpp LIBS zelvo_channel_test_kit channel_shadersurface
  outside_shaderinfo outside_skinnedmesh_a outside_texturechannel outside_tickcountchannel channel_particles
  outside_matrixchannel_headers)
add_dependencies(water_effect_test channel_meshdata outside_valuechannel outside_vectorchannel outside_matrixchannel
  outside_shaderinfo outside_skinnedmesh_a outside_texturechannel outside_tickcountchannel)
