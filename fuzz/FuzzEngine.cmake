# Included by the clang fuzz project (clang/), which compiles the engine layers once: the C++ settings,
# `fuzz_engine` (every source of the given layer folders, instrumented for coverage and built
# with AddressSanitizer and UndefinedBehaviorSanitizer), and one call per fuzzer or seed
# writer linked against it.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(NOT ORVALE_ROOT)
  get_filename_component(ORVALE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(Threads REQUIRED)

# orvale_fuzz_engine(<layer folder>...): the library of those layers.
function(orvale_fuzz_engine)
  set(sources)
  set(includes)
  foreach(layer ${ARGN})
    file(GLOB layer_sources CONFIGURE_DEPENDS ${ORVALE_ROOT}/${layer}/*.cpp)
    list(APPEND sources ${layer_sources})
    list(APPEND includes ${ORVALE_ROOT}/${layer})
  endforeach()
  add_library(fuzz_engine STATIC ${sources})
  # tests/support holds the refusing cursor and session the fuzzers' hand-made fakes derive from.
  target_include_directories(fuzz_engine PUBLIC ${includes} ${ORVALE_ROOT}/tests/support)
  target_compile_options(fuzz_engine PUBLIC
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(fuzz_engine PRIVATE -fsanitize=fuzzer-no-link -w)
  target_link_options(fuzz_engine PUBLIC -fsanitize=address,undefined)
  target_link_libraries(fuzz_engine PUBLIC ZLIB::ZLIB BZip2::BZip2 Threads::Threads)
endfunction()

# orvale_fuzzer(<name> <source>): a libFuzzer program over fuzz_engine.
function(orvale_fuzzer name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer -Wall -Wextra)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE fuzz_engine)
endfunction()

# orvale_fuzz_seed_writer(<name> <source>): a plain program that writes a fuzzer's seeds.
function(orvale_fuzz_seed_writer name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PRIVATE fuzz_engine)
endfunction()
