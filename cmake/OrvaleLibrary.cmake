# orvale_library(<name> [DEPS <targets>...])
# One library per layer folder. Every .cpp of the folder belongs to it, so adding a
# unit never means editing a shared list; the folder itself is the include root of the unit
# headers ("#include \"VODConst.h\"").
# Static unless BUILD_SHARED_LIBS is on: the test build turns it on so that its many test
# programs share one copy of each layer instead of each carrying all of them.
function(orvale_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// ${name} has no sources yet\n")
    set(sources ${empty})
  endif()
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# orvale_tests(<folder> <library> [<reference libraries>...])
# Every <folder>/*.cpp under tests/ becomes its own GoogleTest program linked against
# <library> and any reference libraries the tests check it against (zlib for checksums, say),
# so a suite builds and runs on its own. Tests find their fixtures through
# TEST_SOURCE_DIR (the test folder) and TEST_BINARY_DIR, and the helpers they share in
# tests/support ("#include \"TestSupport.h\"").
function(orvale_tests folder library)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  foreach(test_source ${tests})
    get_filename_component(stem ${test_source} NAME_WE)
    set(target test_${prefix}_${stem})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${library} ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(${target} PRIVATE
      TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${folder}"
      TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${prefix}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()

# orvale_qt_tests(<folder> <library>)
# The tests of a Qt library: every <folder>/*_test.cpp under tests/ goes into one program with
# the shared offscreen main (tests/support/QtTestMain.cpp), so adding a window's tests adds a
# compile, not another link against Qt and the sanitizer runtime. CTest still lists each test.
function(orvale_qt_tests folder library)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" prefix ${folder})
  set(target test_${prefix})
  add_executable(${target} ${tests} ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
  target_link_libraries(${target} PRIVATE ${library} ${ARGN} GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${target} PRIVATE
    TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${folder}"
    TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # The leak checker skips Qt's and fontconfig's own allocations. The separator of the two
  # environment entries is escaped once for each list expansion the discovery makes.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${prefix}" ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen\\\\\\\\\\\\\\;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-qt.supp")
endfunction()
