# The tools tests read one build of a small region (54-61 N, 9-20 E) and the rows that the
# Python reference computes for it from the raw files; both are made once, by two CTest
# fixture tests, before any of them runs. Included from tests/CMakeLists.txt after the tools
# test programs are registered.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(tools_region_dir ${CMAKE_CURRENT_BINARY_DIR}/tools-region)
set(tools_region 54,9,61,20)
add_test(NAME tools_region_build
  COMMAND make-databases --data ${PROJECT_SOURCE_DIR}/data --out ${tools_region_dir} --region ${tools_region})
add_test(NAME tools_region_reference
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/reference_navdata.py
          ${PROJECT_SOURCE_DIR}/data ${tools_region} ${tools_region_dir}/expected.txt)
set_tests_properties(tools_region_build tools_region_reference PROPERTIES FIXTURES_SETUP tools_region LABELS tools)

# The GoogleTest programs' tests are only known when CTest runs (their lists are made then),
# so a script CTest reads after those lists marks each of them as needing the fixture.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tools/RequireRegionFixture.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tools_require_region_fixture.cmake @ONLY)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/tools_require_region_fixture.cmake)
