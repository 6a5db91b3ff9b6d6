# The water and Dot3 bump effects: their program texts on the Direct3D layer
# (no engine), then the effects in the shader surface.
zelvo_test(water_programs_test SOURCES water_programs_test.cpp dot3_basis_test.cpp water_math_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/d3d8/tests/test_device.cpp
  LIBS zelvo_d3d8 zelvo_d3dx8)
target_include_directories(water_programs_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../effects
  ${PROJECT_SOURCE_DIR}/platform/d3d8/tests)
target_compile_definitions(water_programs_test PRIVATE ZELVO_PROGRAMS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../programs")

if(TARGET device_test_engine AND TARGET channel_shadersurface)
  zelvo_test(water_effect_test SOURCES water_effect_test.cpp LIBS device_test_engine channel_shadersurface
    outside_shaderinfo outside_skinnedmesh_a outside_texturechannel outside_tickcountchannel channel_particles)
  target_include_directories(water_effect_test PRIVATE ${PROJECT_SOURCE_DIR}/channels/meshdata/tests
    ${PROJECT_SOURCE_DIR}/outside/matrixchannel ${PROJECT_SOURCE_DIR}/outside/tickcountchannel
    ${PROJECT_SOURCE_DIR}/channels/particles/include)
  add_dependencies(water_effect_test channel_meshdata outside_valuechannel outside_vectorchannel outside_matrixchannel
    outside_shaderinfo outside_skinnedmesh_a outside_texturechannel outside_tickcountchannel)
  if(ZELVO_SANITIZE)
    target_compile_options(water_effect_test PRIVATE -fno-sanitize=vptr)
  endif()
endif()
