# SPDX-License-Identifier: GPL-3.0-or-later
# Shared build helpers: include roots per target, warnings per target, one line per test
# executable, and the fuzz targets.

# ENC_WERROR (CI turns it on) makes every warning an error.
option(ENC_WERROR "Treat compiler warnings as errors" OFF)

# enc_include_root(TARGET)
# Gives TARGET an include root of its own that holds exactly the headers listed among its
# sources, under the path the tree spells them: a header listed in bus/ is included as
# "bus/Channels.h", by the target's own sources and by whatever links the target, and by
# nothing else. So a target can include only the headers of what it links; a header that is
# not listed in its target cannot be included from another folder. The root is a folder of
# symbolic links in the build tree, include/<target>/, made afresh at every configure.
# Call it once after add_library (headers added later with target_sources count too), e.g.:
#   add_library(profile STATIC Profile.h Profile.cpp)
#   enc_include_root(profile)
function(enc_include_root target)
  get_target_property(type ${target} TYPE)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
  # The links are made once the whole tree is read, so headers added later with
  # target_sources are exposed too.
  # (EVAL: a deferred call would read the variables only when it runs.)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _enc_stage_headers [[${target}]] [[${root}]])")
endfunction()

function(_enc_stage_headers target root)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(srcs ${target} SOURCES)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.(h|hpp)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${abs} NORMALIZE inside)
    if(NOT inside)
      message(FATAL_ERROR "enc_include_root(${target}): ${src} lies outside the source tree")
    endif()
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    cmake_path(GET rel PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${abs} ${root}/${rel} SYMBOLIC)
  endforeach()
endfunction()

# enc_window_form(TARGET)
# A window library keeps its generated ui_*.h to itself. Tests and measuring programs that
# drive the window's controls link TARGET_form instead, which adds the generated headers.
# Programs of the tool reach a window through its own member functions, never its form.
function(enc_window_form target)
  add_library(${target}_form INTERFACE)
  target_link_libraries(${target}_form INTERFACE ${target})
  target_include_directories(${target}_form INTERFACE
    $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include>)
endfunction()

function(enc_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
    if(ENC_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Private folders for the tests. Every test runs with XDG_CONFIG_HOME, XDG_STATE_HOME,
# XDG_DATA_HOME and XDG_CACHE_HOME of its own in the build tree (test-home/NAME/...), so the
# developer's remembered settings (the language of enc_commission, the windows' QSettings) and
# spools never change a result, and a test never writes into them. A test that needs other
# folders sets them itself. The fixture test_home empties test-home before the tests of a run.
set(ENC_TEST_HOME ${PROJECT_BINARY_DIR}/test-home)

# enc_private_home_environment(NAME OUT): the environment list for test NAME into OUT.
function(enc_private_home_environment name out)
  set(home ${ENC_TEST_HOME}/${name})
  set(${out} "XDG_CONFIG_HOME=${home}/config;XDG_STATE_HOME=${home}/state;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache" PARENT_SCOPE)
endfunction()

# enc_private_home(TEST...): gives tests registered with add_test their private folders.
function(enc_private_home)
  foreach(test IN LISTS ARGN)
    enc_private_home_environment(${test} env)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${env})
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED test_home)
  endforeach()
endfunction()

# enc_private_home_discovered(NAME): the same for the cases that gtest_discover_tests finds in
# executable NAME when ctest runs. Its PROPERTIES cannot carry a list such as several variables,
# so a script that ctest reads after the discovered cases sets them on every case.
function(enc_private_home_discovered name)
  enc_private_home_environment(${name} env)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_private_home.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES\n"
    "    ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;${env}]==] FIXTURES_REQUIRED test_home)\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# enc_add_test(NAME src... LIBS lib... [LABELS l...])
# Builds one test executable and registers its cases with CTest.
function(enc_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  enc_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES # names from the parameter name generators, not byte dumps
    TEST_PREFIX "${name}."
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${T_PROPERTIES})
  enc_private_home_discovered(${name})
endfunction()

# enc_add_tests_in(DIR) : every DIR/*_test.cpp becomes its own executable.
#   *_board_test.cpp  links the real driver library and starts a simulated board (not built
#                     without ENC_BUILD_BOARD)
#   *_test.cpp        links the recording fake of the driver
# LIBS are linked into every executable.
function(enc_add_tests_in dir)
  cmake_parse_arguments(T "" "PREFIX" "LIBS;FAKE_LIBS;BOARD_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(base ${src} NAME_WE)
    set(tname ${T_PREFIX}${base})
    if(base MATCHES "_board_test$")
      if(NOT ENC_BUILD_BOARD)
        continue()
      endif()
      enc_add_test(${tname} SOURCES ${src} LIBS ${T_LIBS} ${T_BOARD_LIBS} LABELS board)
    else()
      enc_add_test(${tname} SOURCES ${src} LIBS ${T_LIBS} ${T_FAKE_LIBS} LABELS unit)
    endif()
  endforeach()
endfunction()

# enc_add_fuzz(NAME SOURCE file LIBS lib... [CORPUS folder])
# One fuzz target: a source with LLVMFuzzerTestOneInput that exercises LIBS, built two ways.
#   ENC_BUILD_FUZZ   a libFuzzer executable NAME_fuzz (clang only), run by scripts/fuzz. The top
#                    level then compiles the whole tree with the fuzzer's coverage and the
#                    sanitizers, so the libraries' code under test is instrumented as it is.
#   ENC_BUILD_TESTS  a smoke test NAME_fuzz_smoke with SmokeRunner.cpp as its main (any compiler,
#                    no libFuzzer): the seed corpus (CORPUS, if given) plus a few thousand
#                    pseudo-random and mutated inputs with a fixed seed, registered with CTest
#                    under the label fuzz-smoke.
set(ENC_FUZZ_SMOKE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../fuzz/SmokeRunner.cpp)
function(enc_add_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(ENC_BUILD_FUZZ)
    add_executable(${name}_fuzz ${F_SOURCE})
    target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    enc_warnings(${name}_fuzz)
  endif()
  if(ENC_BUILD_TESTS)
    add_executable(${name}_fuzz_smoke ${F_SOURCE} ${ENC_FUZZ_SMOKE_RUNNER})
    target_link_libraries(${name}_fuzz_smoke PRIVATE ${F_LIBS})
    enc_warnings(${name}_fuzz_smoke)
    add_test(NAME fuzz_smoke_${name} COMMAND ${name}_fuzz_smoke ${F_CORPUS})
    set_tests_properties(fuzz_smoke_${name} PROPERTIES LABELS fuzz-smoke TIMEOUT 60)
    enc_private_home(fuzz_smoke_${name})
  endif()
endfunction()
