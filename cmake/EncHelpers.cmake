# Shared build helpers: warnings per target, and one line per test executable.

# ENC_WERROR (CI turns it on) makes every warning an error.
option(ENC_WERROR "Treat compiler warnings as errors" OFF)

function(enc_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
    if(ENC_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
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
endfunction()

# enc_add_tests_in(DIR) : every DIR/*_test.cpp becomes its own executable.
#   *_board_test.cpp  links the real driver library and starts a simulated board
#   *_test.cpp        links the recording fake of the driver
# LIBS are linked into every executable.
function(enc_add_tests_in dir)
  cmake_parse_arguments(T "" "PREFIX" "LIBS;FAKE_LIBS;BOARD_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(base ${src} NAME_WE)
    set(tname ${T_PREFIX}${base})
    if(base MATCHES "_board_test$")
      enc_add_test(${tname} SOURCES ${src} LIBS ${T_LIBS} ${T_BOARD_LIBS} LABELS board)
    else()
      enc_add_test(${tname} SOURCES ${src} LIBS ${T_LIBS} ${T_FAKE_LIBS} LABELS unit)
    endif()
  endforeach()
endfunction()
