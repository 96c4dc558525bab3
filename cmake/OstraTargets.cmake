# Every test entry takes its properties from ostra_test_properties, with what they all share. A
# sanitizer build runs two to three times slower, a window test on a busy machine slower still:
# each entry's time-out grows with it. Its tests pass LeakSanitizer the system libraries whose
# leaks are not ours to mend (lsan.supp names each one); everything else it finds fails the test.
set(OSTRA_TEST_TIME_SCALE 1)
set(OSTRA_TEST_SANITIZER_ENV "")
if(OSTRA_SANITIZE)
    set(OSTRA_TEST_TIME_SCALE 3)
    set(OSTRA_TEST_SANITIZER_ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
endif()

# ostra_test_properties(TESTS <entry>... TIMEOUT <seconds> LABELS <label>... [ENVIRONMENT <var=value>...]
#                       [SKIP_REGULAR_EXPRESSION <regex>])
# The entries' time-out (three times it in a sanitizer build), their labels and environment, with
# the sanitizer's settings and Qt's time-out for one test function or data row at four fifths of
# the entry's: a row that hangs is named, with its stack, before ctest ends the program.
function(ostra_test_properties)
    cmake_parse_arguments(ARG "" "TIMEOUT;SKIP_REGULAR_EXPRESSION" "TESTS;LABELS;ENVIRONMENT" ${ARGN})
    math(EXPR _timeout "${ARG_TIMEOUT} * ${OSTRA_TEST_TIME_SCALE}")
    math(EXPR _row_ms "${_timeout} * 800")
    set(_environment ${ARG_ENVIRONMENT} QTEST_FUNCTION_TIMEOUT=${_row_ms} ${OSTRA_TEST_SANITIZER_ENV})
    set_tests_properties(${ARG_TESTS} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${_timeout} ENVIRONMENT "${_environment}")
    if(ARG_SKIP_REGULAR_EXPRESSION)
        set_tests_properties(${ARG_TESTS} PROPERTIES SKIP_REGULAR_EXPRESSION "${ARG_SKIP_REGULAR_EXPRESSION}")
    endif()
endfunction()

# Runs a test in a network namespace of its own: for the tests that serve the program's fixed
# ports, which another program on this machine (the program itself) may hold. Where ownnetwork.sh
# can make one here, each such test has the ports to itself and they run side by side; the
# launcher is then told that it must make one, so a tree configured here fails such a test where
# it cannot (run as another user), rather than let two of them take the same port. Where none
# can be made, they run as they are, and hold the ports one at a time (ostra_port_locks).
set(OSTRA_OWN_NETWORK ${CMAKE_CURRENT_LIST_DIR}/../tests/support/ownnetwork.sh)
set(OSTRA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
find_program(OSTRA_IP_TOOL ip PATHS /usr/sbin /sbin NO_CACHE)
set(OSTRA_OWN_NETWORKS OFF)
if(OSTRA_IP_TOOL)
    execute_process(COMMAND unshare -n ${OSTRA_IP_TOOL} link set lo up
                    RESULT_VARIABLE _unshared OUTPUT_QUIET ERROR_QUIET)
    if(_unshared STREQUAL "0")
        set(OSTRA_OWN_NETWORKS ON)
        list(APPEND OSTRA_OWN_NETWORK --required)
    endif()
endif()
if(OSTRA_OWN_NETWORKS)
    message(STATUS "Tests on fixed ports: each in a network namespace of its own, side by side")
else()
    message(STATUS "Tests on fixed ports: no network namespace can be made, one at a time")
endif()

# ostra_library(<name> [RECURSE] [PUBLIC libs...] [PRIVATE libs...])
# A static library of every source in the calling folder (and its subfolders with RECURSE).
function(ostra_library name)
    cmake_parse_arguments(ARG "RECURSE" "" "PUBLIC;PRIVATE" ${ARGN})
    set(_patterns
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    if(ARG_RECURSE)
        file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${_patterns})
    else()
        file(GLOB _src CONFIGURE_DEPENDS ${_patterns})
    endif()
    list(FILTER _src EXCLUDE REGEX "/tst_[^/]*\\.cpp$")
    if(NOT _src)
        # A folder whose sources have not arrived yet still gives its dependants a target.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
        return()
    endif()
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    ostra_share_precompiled(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# ostra_share_precompiled(<library> [PUBLIC libs...] [PRIVATE libs...])
# Libraries that see the same Qt modules are compiled with the same definitions, so the first of
# them precompiles the common headers and the others take its set: each set is 120-180 MB of
# disk and half a minute of a core. Test libraries keep their own (Qt's test module defines the
# folder they are built in).
function(ostra_share_precompiled target)
    cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
    foreach(_scope PUBLIC PRIVATE)
        set(_modules_${_scope} "")
        foreach(_lib ${ARG_${_scope}})
            if(_lib MATCHES "^Qt6::(.+)$")
                list(APPEND _modules_${_scope} ${CMAKE_MATCH_1})
            elseif(TARGET ${_lib})
                get_property(_inherited GLOBAL PROPERTY OSTRA_QT_MODULES_${_lib})
                list(APPEND _modules_${_scope} ${_inherited})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES _modules_PUBLIC)
    set_property(GLOBAL PROPERTY OSTRA_QT_MODULES_${target} ${_modules_PUBLIC})
    set(_modules ${_modules_PUBLIC} ${_modules_PRIVATE})
    list(REMOVE_DUPLICATES _modules)
    list(SORT _modules)
    string(REPLACE ";" "_" _key "${_modules}")
    get_property(_host GLOBAL PROPERTY OSTRA_PCH_HOST_${_key})
    if(_host AND NOT "Test" IN_LIST _modules)
        ostra_precompile(${target} REUSE_FROM ${_host})
    else()
        ostra_precompile(${target})
        set_property(GLOBAL PROPERTY OSTRA_PCH_HOST_${_key} ${target})
    endif()
endfunction()

# ostra_precompile(<target> [REUSE_FROM <other>])
# Precompiles the common Qt headers for the target, or takes another target's precompiled
# headers, which only works when both are compiled with the same definitions and options.
function(ostra_precompile target)
    cmake_parse_arguments(ARG "" "REUSE_FROM" "" ${ARGN})
    if(NOT OSTRA_PCH)
        return()
    endif()
    if(ARG_REUSE_FROM)
        target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
    else()
        target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/ostra_pch.h)
    endif()
endfunction()

# ostra_test_parts(<program> "<part>|<function> <function>..." ...)
# A long test program runs as several ctest entries, <entry>_<part> for each of its entries (its
# animated run too), each running the functions named: each entry stays well inside its time-out
# on a busy machine, and the parts run side by side. Its entries carry the label <program>, so
# `ctest -L '^<program>$'` runs them all, and <program>_functions checks that every function of
# the program is in a part. Declared before the program is registered.
function(ostra_test_parts program)
    if(TEST ${program})
        message(FATAL_ERROR "ostra_test_parts(${program}) must come before the program's tests are registered")
    endif()
    set_property(GLOBAL PROPERTY OSTRA_TEST_PARTS_${program} ${ARGN})
    set(_all "")
    foreach(_part ${ARGN})
        _ostra_test_part("${_part}" _name _functions)
        list(APPEND _all ${_functions})
    endforeach()
    ostra_check_test_functions(${program} ${_all})
endfunction()

# A part "<part>|<function> <function>...": its name and its functions (a list).
function(_ostra_test_part part name_out functions_out)
    string(REPLACE "|" ";" _fields "${part}")
    list(GET _fields 0 _name)
    list(GET _fields 1 _functions)
    separate_arguments(_functions UNIX_COMMAND "${_functions}")
    set(${name_out} ${_name} PARENT_SCOPE)
    set(${functions_out} ${_functions} PARENT_SCOPE)
endfunction()

# ostra_check_test_functions(<program> <function>...)
# <program>_functions fails unless the functions named are the program's test functions, all of
# them: for a program run as several entries of some functions each, so that a function added
# later runs in one of them and a part names no function the program has lost.
function(ostra_check_test_functions program)
    set(_functions ${ARGN})
    list(REMOVE_DUPLICATES _functions)
    string(REPLACE ";" " " _functions "${_functions}")
    add_test(NAME ${program}_functions
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DFUNCTIONS=${_functions}"
                     -DLISTED_IN=${CMAKE_CURRENT_LIST_FILE} -P ${OSTRA_CMAKE_DIR}/checktestfunctions.cmake)
    ostra_test_properties(TESTS ${program}_functions TIMEOUT 60 LABELS source ${program}
                          ENVIRONMENT QT_QPA_PLATFORM=offscreen OSTRA_INPUT_BACKEND=virtual)
endfunction()

# ostra_program_test(<out> <name> <program> COMMAND <command>...)
# Registers the entry <name> running the command, or for a program run in parts (ostra_test_parts)
# one entry <name>_<part> per part, running its functions; <out> names the entries.
function(ostra_program_test out name program)
    cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
    get_property(_parts GLOBAL PROPERTY OSTRA_TEST_PARTS_${program})
    set(_entries "")
    if(NOT _parts)
        add_test(NAME ${name} COMMAND ${ARG_COMMAND})
        list(APPEND _entries ${name})
    endif()
    foreach(_part ${_parts})
        _ostra_test_part("${_part}" _part_name _functions)
        add_test(NAME ${name}_${_part_name} COMMAND ${ARG_COMMAND} ${_functions})
        list(APPEND _entries ${name}_${_part_name})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY OSTRA_TEST_ENTRIES_${program} ${_entries})
    set(${out} ${_entries} PARENT_SCOPE)
endfunction()

# The labels of a program's entries: the folder's, and the program's own where it runs in parts.
function(_ostra_test_labels out program)
    set(_labels ${ARGN})
    get_property(_parts GLOBAL PROPERTY OSTRA_TEST_PARTS_${program})
    if(_parts)
        list(APPEND _labels ${program})
    endif()
    set(${out} "${_labels}" PARENT_SCOPE)
endfunction()

# ostra_port_locks(<lock>... TESTS <test or program>...)
# Where no network namespace can be made, the tests named (a program: each of its entries) hold
# the ctest resource locks of the fixed ports they serve, and so run one at a time.
function(ostra_port_locks)
    cmake_parse_arguments(ARG "" "" "TESTS" ${ARGN})
    if(OSTRA_OWN_NETWORKS)
        return()
    endif()
    set(_entries "")
    foreach(_test ${ARG_TESTS})
        get_property(_of GLOBAL PROPERTY OSTRA_TEST_ENTRIES_${_test})
        if(_of)
            list(APPEND _entries ${_of})
        else()
            list(APPEND _entries ${_test})
        endif()
    endforeach()
    set_tests_properties(${_entries} PROPERTIES RESOURCE_LOCK "${ARG_UNPARSED_ARGUMENTS}")
endfunction()

# ostra_tests(<label> LIBS libs... [EXCLUDE tst_names...] [OWN_NETWORK tst_names...])
# One test executable per tst_*.cpp in the calling folder, registered with ctest under <label>.
# Excluded tests are left to the folder, which builds and registers them itself. Tests named
# under OWN_NETWORK run in a network namespace of their own where one can be made.
function(ostra_tests label)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE;OWN_NETWORK" ${ARGN})
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    # The tests of one folder link the same libraries, so they share one set of precompiled headers;
    # below five tests making them costs more than it saves.
    list(LENGTH _tests _count)
    set(_pch_host "")
    foreach(_file ${_tests})
        get_filename_component(_name ${_file} NAME_WE)
        if(_name IN_LIST ARG_EXCLUDE)
            continue()
        endif()
        add_executable(${_name} ${_file})
        target_link_libraries(${_name} PRIVATE ostra_testsupport Qt6::Test ${ARG_LIBS})
        if(_count GREATER_EQUAL 5)
            if(_pch_host)
                ostra_precompile(${_name} REUSE_FROM ${_pch_host})
            else()
                ostra_precompile(${_name})
                set(_pch_host ${_name})
            endif()
        endif()
        set(_launcher "")
        if(_name IN_LIST ARG_OWN_NETWORK)
            set(_launcher ${OSTRA_OWN_NETWORK})
        endif()
        ostra_program_test(_entries ${_name} ${_name} COMMAND ${_launcher} $<TARGET_FILE:${_name}>)
        _ostra_test_labels(_labels ${_name} ${label})
        ostra_test_properties(TESTS ${_entries} TIMEOUT 300 LABELS ${_labels}
                              ENVIRONMENT QT_QPA_PLATFORM=offscreen TZ=UTC OSTRA_INPUT_BACKEND=virtual OSTRA_MDNS_INTERFACES=lo)
    endforeach()
endfunction()

# ostra_animated_tests(<label> [OWN_NETWORK] TESTS tst_a tst_b ...)
# Runs widget tests registered by ostra_tests once more on a virtual X display of their own,
# where animations run (they are off on the offscreen platform), as <test>_animated under the
# labels <label> and "animated"; with OWN_NETWORK in a network namespace of their own.
function(ostra_animated_tests label)
    cmake_parse_arguments(ARG "OWN_NETWORK" "" "TESTS" ${ARGN})
    set(_launcher "")
    if(ARG_OWN_NETWORK)
        set(_launcher ${OSTRA_OWN_NETWORK})
    endif()
    foreach(_name ${ARG_TESTS})
        ostra_program_test(_entries ${_name}_animated ${_name}
                           COMMAND ${_launcher} ${PROJECT_SOURCE_DIR}/tests/support/xvfbrun.sh $<TARGET_FILE:${_name}>)
        _ostra_test_labels(_labels ${_name} ${label} animated)
        ostra_test_properties(TESTS ${_entries} TIMEOUT 300 LABELS ${_labels}
                              ENVIRONMENT TZ=UTC OSTRA_INPUT_BACKEND=virtual OSTRA_EXPECT_ANIMATIONS=1)
    endforeach()
endfunction()
