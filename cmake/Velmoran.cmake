# Build helpers shared by every component.

add_compile_options(-Wall -Wextra)

# A target's moc and rcc steps wait only for what they read. By default they wait until
# every library the target links is built, which held each Qt target back behind the
# whole tree below it; no target of ours generates a header that another one's moc reads.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

set(VELMORAN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# Made inputs of a fuzz target's replay in the plain and ASan runs.
set(VELMORAN_FUZZ_REPLAY_RUNS 2000 CACHE STRING "made inputs per fuzz target replay")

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
# Measured on a busy 8-core machine: the client's GUI-thread stalls of one page step
# were 6 to 8 times release's under ThreadSanitizer. Under AddressSanitizer beside a
# parallel build they reached 970 ms against release's bound of 200: the GUI thread waits
# for the render thread's frame, which the software GL driver draws far slower there.
# The longest waits are the driver compiling a shader for a new window or a grid of new
# tiles (LLVM, whose every allocation goes through the sanitizer's allocator): on a whole
# run with all jobs, 1,490 ms under AddressSanitizer and 1,769 ms under ThreadSanitizer
# beside a build, where release stays under 100.
if(VELMORAN_SANITIZE STREQUAL "thread")
    set(VELMORAN_TEST_TIME_FACTOR 10)
elseif(VELMORAN_SANITIZE STREQUAL "address")
    set(VELMORAN_TEST_TIME_FACTOR 8)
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

# velmoran_layer(<target> FOLDERS <folder>... [SOURCES <file>...] [LINKS <target>...])
# One floor of a library built floor by floor (vsdk/, optrinet/): a static archive of
# every source under its folders (in the calling directory) and of the extra sources,
# linking the floors below it. The folders stay on the target (LAYER_FOLDERS) for the
# layering check.
function(velmoran_layer name)
    cmake_parse_arguments(L "" "" "FOLDERS;SOURCES;LINKS" ${ARGN})
    set(sources ${L_SOURCES})
    foreach(folder ${L_FOLDERS})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LAYER_FOLDERS "${L_FOLDERS}")
    target_link_libraries(${name} PUBLIC ${L_LINKS})
endfunction()

# velmoran_run_needs(<target> <other>...)
# <target> starts the other programs or loads the other modules when it runs (a custom
# target stands for the targets added to it). They are built before <target> links, not
# before it compiles: a target-level dependency would hold every object of <target>
# back until they are linked (Ninja's order of a target's dependencies).
function(velmoran_run_needs target)
    foreach(other ${ARGN})
        get_target_property(type ${other} TYPE)
        if(type STREQUAL "UTILITY")
            get_target_property(members ${other} MANUALLY_ADDED_DEPENDENCIES)
            if(members)
                velmoran_run_needs(${target} ${members})
            endif()
        else()
            set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${other}>)
        endif()
    endforeach()
endfunction()

# velmoran_test_code(<target>)
# Test code is built without optimisation: it halves the compile time of a test file,
# and the code under test, in its own libraries, keeps the build's flags.
function(velmoran_test_code target)
    target_compile_options(${target} PRIVATE -O0)
endfunction()

# velmoran_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TEST_FILTER gtest-filter]
#                   [CHUNK n [SOLO suite ...]] [WORKDIR folder] [RESOURCE name] [COST seconds])
# One GoogleTest executable, compiled in batches of eight files; each case registered with
# CTest as Suite.Case. CHUNK n: cases of one suite run up to n in a process (see
# gtest_chunks.cmake), for executables whose start-up is costly; SOLO suites stay one a case.
# WORKDIR: where the cases run (by default the calling directory's build folder).
# RESOURCE: each case holds one slot of that ctest resource while it runs; test.sh gives
# it as many slots as it has processors (see there). COST: the seconds a case takes, so
# that a fresh build's ctest, which has no times of its own yet, starts long ones first.
function(velmoran_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT;TEST_FILTER;CHUNK;WORKDIR;RESOURCE;COST" "SOURCES;LIBS;LABELS;ENV;SOLO" ${ARGN})
    if(NOT T_WORKDIR)
        set(T_WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    add_executable(${name} ${T_SOURCES} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gtest_suite_guard.cpp)
    # Every test program may wait for conditions and start fakes the shared way.
    target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
    velmoran_test_code(${name})
    # Each batch pays for gtest's and the code's headers once. A file whose file-local
    # names clash with another's of its batch is listed beside its target with
    # SKIP_UNITY_BUILD_INCLUSION.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # In a batch every test file is an included file, and gcc then warns about fixtures
    # in an anonymous namespace as if they stood in a header.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${VELMORAN_TEST_TIME_FACTOR}")
    # The environment travels with the executor: ctest's list-valued ENVIRONMENT property
    # does not survive test discovery.
    set(emulator /usr/bin/env VELMORAN_PYTHON=${VELMORAN_PYTHON} QT_QPA_PLATFORM=offscreen
        VELMORAN_TEST_TIME_FACTOR=${VELMORAN_TEST_TIME_FACTOR} ${T_ENV})
    if(NOT T_CHUNK)
        set(T_CHUNK 1)
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
    string(REPLACE ";" "$<SEMICOLON>" q_emulator "${emulator}")
    string(REPLACE ";" "$<SEMICOLON>" q_labels "${T_LABELS}")
    string(REPLACE ";" "$<SEMICOLON>" q_solo "${T_SOLO}")
    # TEST_FILTER leaves out cases that only run under a wrapper of their own.
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} "-DEXE=$<TARGET_FILE:${name}>" "-DOUT=${out}"
            "-DCHUNK=${T_CHUNK}" "-DTIMEOUT=${T_TIMEOUT}" "-DFILTER=${T_TEST_FILTER}"
            "-DLABELS=${q_labels}" "-DSOLO=${q_solo}" "-DEMULATOR=${q_emulator}"
            "-DWORKDIR=${T_WORKDIR}" "-DRESOURCE=${T_RESOURCE}" "-DCOST=${T_COST}"
            -P ${VELMORAN_CMAKE_DIR}/gtest_chunks.cmake
        VERBATIM)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${include} "if(EXISTS \"${out}\")\n  include(\"${out}\")\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# velmoran_add_fuzzer(<name> SOURCES ... [LIBS ...] [SLOW <n>])
# A libFuzzer target. With VELMORAN_FUZZ=ON it is built with libFuzzer and run by ctest for
# VELMORAN_FUZZ_RUNS inputs of at most 64 KiB, its standard output closed, so diagnostics
# of the code under test cost nothing (libFuzzer and the sanitizers report on standard
# error). SLOW n: one input costs about n times the usual (a whole exchange per input), so
# the target runs a 1/n share of the inputs and no single target holds the run up.
# A target also stops after VELMORAN_FUZZ_SECONDS: its cost per input grows with the
# inputs it keeps in its corpus, from run to run, so only a time bound keeps it within
# ctest's limit on a slow or busy machine (libFuzzer's last line says how many it ran).
# In the other builds the same input function is linked to a replay entry of our own
# (fuzz_replay_main.cpp) that runs the corpus and a fixed series of made inputs: the plain
# and ASan runs check every parser without a second, instrumented tree. TSan builds leave
# the targets out (they are single-threaded).
function(velmoran_add_fuzzer name)
    cmake_parse_arguments(F "" "SLOW" "SOURCES;LIBS" ${ARGN})
    if(NOT VELMORAN_FUZZ AND VELMORAN_SANITIZE STREQUAL "thread")
        return()
    endif()
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    if(VELMORAN_FUZZ)
        set(runs ${VELMORAN_FUZZ_RUNS})
    else()
        set(runs ${VELMORAN_FUZZ_REPLAY_RUNS})
    endif()
    if(F_SLOW)
        math(EXPR runs "${runs} / ${F_SLOW}")
    endif()
    if(NOT VELMORAN_FUZZ)
        add_executable(${name} ${F_SOURCES} ${VELMORAN_CMAKE_DIR}/fuzz_replay_main.cpp)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        velmoran_test_code(${name})
        add_test(NAME ${name} COMMAND ${name} ${corpus})
        set_tests_properties(${name} PROPERTIES LABELS fuzz-replay TIMEOUT 600
            ENVIRONMENT "VELMORAN_FUZZ_REPLAY_RUNS=${runs}")
        return()
    endif()
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name} COMMAND ${name} -runs=${runs} -max_total_time=${VELMORAN_FUZZ_SECONDS}
        -max_len=65536 -timeout=10 -close_fd_mask=1 ${corpus})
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

# velmoran_write_target_table(<file> <folder>)
# One line per target of the tree under <folder>, for the build-rules check
# (scripts/tests/build_rules.py): name, type, folder, then its sources, links, interface
# links, added dependencies, link dependencies, include folders and interface include
# folders, each as written in the CMakeLists (a CMake list), fields apart by tabs.
function(velmoran_write_target_table file folder)
    set(lines "")
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        get_target_property(dir ${target} SOURCE_DIR)
        set(line "${target}\t${type}\t${dir}")
        foreach(property SOURCES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES
                LINK_DEPENDS INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(value ${target} ${property})
            if(NOT value)
                set(value "")
            endif()
            string(APPEND line "\t${value}")
        endforeach()
        string(APPEND lines "${line}\n")
    endforeach()
    file(APPEND ${file} "${lines}")
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subfolders})
        velmoran_write_target_table(${file} ${sub})
    endforeach()
endfunction()
