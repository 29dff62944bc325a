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

# The test programs' own files are compiled without optimisation under the sanitizers: they
# mostly call into the layers, which keep the build's flags (-O2), and the sanitizers check
# unoptimised code at least as closely. GoogleTest's expanded assertions took about twice as
# long to compile at -O2, and the test files' compiles were most of the test build.
if(ORVALE_SANITIZE)
  set(ORVALE_TEST_OPTIMIZE -O0)
endif()

# The test programs' precompiled header: GoogleTest, GoogleMock and the standard headers most
# test files include, parsed once for every program instead of once per test file. A small
# object library owns it and each test program reuses it; the test programs share its compile
# options, so the header stays valid for all of them.
function(orvale_test_pch)
  if(TARGET orvale_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/orvale_test_pch.cpp)
  file(WRITE ${source} "// Only here to build the test programs' precompiled header.\n")
  add_library(orvale_test_pch OBJECT ${source})
  target_link_libraries(orvale_test_pch PRIVATE GTest::gtest GTest::gmock)
  set_target_properties(orvale_test_pch PROPERTIES AUTOMOC OFF)
  target_compile_options(orvale_test_pch PRIVATE ${ORVALE_TEST_OPTIMIZE})
  target_precompile_headers(orvale_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <cstdint> <cstdio> <cstring> <fstream> <functional> <map> <memory> <set>
    <sstream> <string> <vector>)
endfunction()

# orvale_test_program(<target> <folder> <sources> <libraries>): a GoogleTest program of the
# test folder; the caller has CTest discover its tests.
function(orvale_test_program target folder sources libraries)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${libraries} GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_options(${target} PRIVATE ${ORVALE_TEST_OPTIMIZE})
  target_compile_definitions(${target} PRIVATE
    TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${folder}"
    TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# orvale_tests(<folder> <library> [<reference libraries>...])
# Every <folder>/*_test.cpp under tests/ goes into one GoogleTest program, test_<folder> with
# "_" for "/", linked against <library> and any reference libraries the tests check it against
# (zlib for checksums, say). One program per folder rather than per file: each link pulls the
# sanitizer runtime and the layer libraries, and that link, not the test files' compiles,
# was what a new file cost. CTest still runs every test on its own, by its own name. The test
# files of a folder share one program, so their file-level helpers and fixtures live in
# anonymous namespaces or carry names of their own. Tests find their fixtures through
# TEST_SOURCE_DIR (the test folder) and TEST_BINARY_DIR, and the helpers they share in
# tests/support ("#include \"TestSupport.h\"").
function(orvale_tests folder library)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" prefix ${folder})
  orvale_test_pch()
  # A test file that replaces the global allocation functions keeps a program of its own
  # (test_<folder>_<file>): in the folder's program the replacement would take the place of
  # the sanitizer's own operator new and delete for every other test there.
  set(shared)
  foreach(test_source ${tests})
    file(STRINGS ${test_source} replaces REGEX "^void\\* operator new\\(")
    if(replaces)
      get_filename_component(stem ${test_source} NAME_WE)
      set(target test_${prefix}_${stem})
      orvale_test_program(${target} ${folder} "${test_source}" "${library};${ARGN};GTest::gtest_main")
      target_precompile_headers(${target} REUSE_FROM orvale_test_pch)
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${prefix}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    else()
      list(APPEND shared ${test_source})
    endif()
  endforeach()
  if(shared)
    set(target test_${prefix})
    orvale_test_program(${target} ${folder} "${shared}" "${library};${ARGN};GTest::gtest_main")
    target_precompile_headers(${target} REUSE_FROM orvale_test_pch)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${prefix}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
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
  orvale_test_program(${target} ${folder} "${tests};${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp"
    "${library};${ARGN}")
  # Only the Qt test programs need moc.
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  # The leak checker skips Qt's and fontconfig's own allocations. The separator of the two
  # environment entries is escaped once for each list expansion the discovery makes.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${prefix}" ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen\\\\\\\\\\\\\\;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-qt.supp")
endfunction()
