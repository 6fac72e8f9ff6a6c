# tessik_own_network(TARGET)
# Runs every test of the GoogleTest program TARGET in a network namespace of its own: for
# programs whose tests start the application, and with it its refresh service.
function(tessik_own_network target)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/own-network.sh)
endfunction()

# tessik_module(NAME [OWN_NETWORK] DEPENDS a b ... [PRIVATE_DEPENDS x y ...])
# Makes the folder one static library of every .cpp below it (tests/ and bench/ excepted) and,
# when the folder has a tests/ subfolder with sources, one GoogleTest program NAME_tests that
# links this library only, plus what TEST_DEPENDS names (such as the test support library,
# testsupport, which depends on nothing of the project). OWN_NETWORK: see tessik_own_network.
# Sources are globbed so that work in different folders never touches a shared list.
function(tessik_module name)
  cmake_parse_arguments(ARG "OWN_NETWORK" "" "DEPENDS;PRIVATE_DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} Threads::Threads)
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPENDS} GTest::gtest_main GTest::gmock)
    if(ARG_OWN_NETWORK)
      tessik_own_network(${name}_tests)
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# tessik_fuzz_target(MODULE TARGET SOURCE)
# Keeps the module's fuzz/ folder out of its library and, with TESSIK_FUZZ=ON under clang, makes
# TARGET a libFuzzer program of SOURCE over the library, which then gets the fuzzer's coverage.
# The fuzz run scripts (net/fuzz/, strings/fuzz/) configure such a build.
option(TESSIK_FUZZ "Build the libFuzzer targets (clang only)" OFF)
function(tessik_fuzz_target module target source)
  get_target_property(sources ${module} SOURCES)
  list(FILTER sources EXCLUDE REGEX "/fuzz/")
  set_property(TARGET ${module} PROPERTY SOURCES ${sources})
  if(TESSIK_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${module} PRIVATE -fsanitize=fuzzer-no-link)
    add_executable(${target} ${source})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${module})
  endif()
endfunction()
