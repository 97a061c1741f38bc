# Build helpers shared by every component.

add_compile_options(-Wall -Wextra)

# lld links in a fifth of the CPU time of the default linker (the client's test program:
# 4 s instead of 20 s); used where it is installed.
find_program(VELMORAN_LLD ld.lld)
if(VELMORAN_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(VELMORAN_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VELMORAN_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VELMORAN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VELMORAN_SANITIZE must be empty, address or thread")
endif()

# Sanitized code runs several times slower (ThreadSanitizer five to ten times): the tests
# scale their waits and their bounds on elapsed time by this factor, which reaches them
# as VELMORAN_TEST_TIME_FACTOR. 1 in other builds, so their bounds stay as written.
if(VELMORAN_SANITIZE STREQUAL "thread")
    set(VELMORAN_TEST_TIME_FACTOR 5)
elseif(VELMORAN_SANITIZE STREQUAL "address")
    set(VELMORAN_TEST_TIME_FACTOR 2)
else()
    set(VELMORAN_TEST_TIME_FACTOR 1)
endif()

if(VELMORAN_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORAN_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

# Python fake devices and servers the tests start: Debian's own interpreter, so the
# python3-* packages are seen even when another python3 comes first on PATH.
if(EXISTS /usr/bin/python3)
    set(VELMORAN_PYTHON /usr/bin/python3)
else()
    find_program(VELMORAN_PYTHON python3 REQUIRED)
endif()

# velmoran_test_code(<target>)
# Test code is built without optimisation: it halves the compile time of a test file,
# and the code under test, in its own libraries, keeps the build's flags.
function(velmoran_test_code target)
    target_compile_options(${target} PRIVATE -O0)
endfunction()

# velmoran_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TEST_FILTER gtest-filter])
# One GoogleTest executable, each case registered with CTest.
function(velmoran_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT;TEST_FILTER" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gtest_suite_guard.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    velmoran_test_code(${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${VELMORAN_TEST_TIME_FACTOR}")
    # The environment travels with the executor: ctest's list-valued ENVIRONMENT property
    # does not survive test discovery.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
        "/usr/bin/env;VELMORAN_PYTHON=${VELMORAN_PYTHON};QT_QPA_PLATFORM=offscreen;VELMORAN_TEST_TIME_FACTOR=${VELMORAN_TEST_TIME_FACTOR};${T_ENV}")
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND props LABELS ${T_LABELS})
    endif()
    # TEST_FILTER leaves out cases that only run under a wrapper of their own.
    set(filter)
    if(T_TEST_FILTER)
        set(filter TEST_FILTER ${T_TEST_FILTER})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${props})
endfunction()

# velmoran_add_fuzzer(<name> SOURCES ... [LIBS ...] [SLOW <n>])
# A libFuzzer target, built only with VELMORAN_FUZZ=ON, run by ctest for VELMORAN_FUZZ_RUNS inputs
# of at most 64 KiB. Its standard output is closed, so diagnostics of the code under test
# cost nothing (libFuzzer and the sanitizers report on standard error).
# SLOW n: one input costs about n times the usual (a whole exchange per input), so the
# target runs a 1/n share of the inputs and no single target holds the run up.
function(velmoran_add_fuzzer name)
    cmake_parse_arguments(F "" "SLOW" "SOURCES;LIBS" ${ARGN})
    if(NOT VELMORAN_FUZZ)
        return()
    endif()
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(runs ${VELMORAN_FUZZ_RUNS})
    if(F_SLOW)
        math(EXPR runs "${runs} / ${F_SLOW}")
    endif()
    add_test(NAME ${name} COMMAND ${name} -runs=${runs} -max_len=65536 -timeout=10
        -close_fd_mask=1 ${corpus})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 1200)
    if(TARGET fuzzers)
        add_dependencies(fuzzers ${name})
    endif()
endfunction()

if(VELMORAN_FUZZ AND NOT TARGET fuzzers)
    add_custom_target(fuzzers)
endif()

# Fuzz builds instrument the parser code too.
# FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION (the usual name) lets code skip cost that
# only slows the fuzzer down; such a build is never shipped.
if(VELMORAN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
    add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()
