# Build helpers shared by every folder.
#
# Core code lives in one static library per folder (corvelane_platform,
# corvelane_adjust, corvelane_gif, ...); corvelane_core gathers them all.
# Interface code lives in static libraries that link Qt; corvelane_ui
# gathers those. Each folder registers its library with
# corvelane_core_library() or corvelane_ui_library().

# Only our own targets get these: the libraries' headers are system
# includes, whose warnings the compiler does not report.
set(CORVELANE_WARNINGS -Wall -Wextra -Wpedantic)
if(CORVELANE_WERROR)
  list(APPEND CORVELANE_WARNINGS -Werror)
endif()

if(CORVELANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CORVELANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVELANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set_property(GLOBAL PROPERTY CORVELANE_CORE_LIBS "")
set_property(GLOBAL PROPERTY CORVELANE_UI_LIBS "")

# The render's floating-point steps are part of its output: no contraction
# into fused multiply-adds, no fast-math, so every processor rounds alike.
function(corvelane_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${CORVELANE_WARNINGS} -ffp-contract=off -fno-fast-math)
  set_property(GLOBAL APPEND PROPERTY CORVELANE_CORE_LIBS ${name})
endfunction()

function(corvelane_ui_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${CORVELANE_WARNINGS})
  set_property(GLOBAL APPEND PROPERTY CORVELANE_UI_LIBS ${name})
endfunction()

function(corvelane_finish_core)
  get_property(libs GLOBAL PROPERTY CORVELANE_CORE_LIBS)
  add_library(corvelane_core INTERFACE)
  target_link_libraries(corvelane_core INTERFACE ${libs})
endfunction()

function(corvelane_finish_ui)
  get_property(libs GLOBAL PROPERTY CORVELANE_UI_LIBS)
  add_library(corvelane_ui INTERFACE)
  target_link_libraries(corvelane_ui INTERFACE ${libs} corvelane_core)
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(corvelane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# corvelane_test(NAME name SOURCES ... LIBS ... [TIMEOUT seconds])
# A GoogleTest program whose tests are discovered one by one by CTest.
function(corvelane_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${T_NAME} ${T_SOURCES})
  # Line tables only: a failing test or a sanitizer report still names file
  # and line, and the test programs, most of the build's compile time, build
  # about a quarter faster than with full debug information.
  target_compile_options(${T_NAME} PRIVATE ${CORVELANE_WARNINGS} $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  target_compile_definitions(${T_NAME} PRIVATE
    CORVELANE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    CORVELANE_SHARED_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata")
  # gtest_main is a static library: a test program with its own main() keeps it.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# corvelane_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS folder...] [TIMEOUT seconds])
# A libFuzzer harness. With -DCORVELANE_FUZZ=ON under clang it is built as the
# fuzzer itself. In every build, each CORPUS folder (relative to the calling
# folder, or absolute) is also replayed by a CTest test, <name>.replay: the
# harness compiled with a small main() that runs it once over every file, so
# that an input that once crashed is tried again on every test run.
function(corvelane_fuzzer)
  cmake_parse_arguments(F "" "NAME;TIMEOUT" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 60)
  endif()
  set(corpus "")
  foreach(folder ${F_CORPUS})
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE folder)
    list(APPEND corpus ${folder})
  endforeach()
  if(CORVELANE_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set(replay ${F_NAME} -runs=0)
  elseif(corpus AND CORVELANE_TESTS)
    add_executable(${F_NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_compile_options(${F_NAME}_replay PRIVATE ${CORVELANE_WARNINGS} $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    set(replay ${F_NAME}_replay)
  endif()
  if(corpus AND CORVELANE_TESTS)
    add_test(NAME ${F_NAME}.replay COMMAND ${replay} ${corpus})
    set_tests_properties(${F_NAME}.replay PROPERTIES TIMEOUT ${F_TIMEOUT})
  endif()
endfunction()

# corvelane_benchmark(NAME name SOURCES ... LIBS ...): a Google Benchmark program, run by hand.
function(corvelane_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_compile_options(${B_NAME} PRIVATE ${CORVELANE_WARNINGS})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# corvelane_copy_help(target): puts the compiled help file Corvelane.chm
# beside the target's executable after each build (the help button looks for
# it in the current folder, then in the program's folder).
function(corvelane_copy_help target)
  add_dependencies(${target} corvelane_help_file)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_BINARY_DIR}/assets/help/Corvelane.chm
            $<TARGET_FILE_DIR:${target}>/Corvelane.chm
    VERBATIM)
endfunction()

# Writes <build>/layering/core_links.txt: each core library with every
# library it links, directly or through others. The layering test reads it
# to prove that no core library links Qt or an interface library.
function(corvelane_write_link_facts)
  get_property(libs GLOBAL PROPERTY CORVELANE_CORE_LIBS)
  set(text "")
  foreach(lib ${libs})
    set(closure "")
    set(pending ${lib})
    while(pending)
      list(POP_FRONT pending item)
      if(NOT TARGET ${item})
        continue()
      endif()
      get_target_property(type ${item} TYPE)
      set(direct "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${item} LINK_LIBRARIES)
      endif()
      get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
      foreach(next ${direct} ${interface})
        if(next MATCHES "-NOTFOUND$")
          continue()
        endif()
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" next "${next}")
        if(NOT next IN_LIST closure)
          list(APPEND closure ${next})
          list(APPEND pending ${next})
        endif()
      endforeach()
    endwhile()
    list(JOIN closure " " closure)
    string(APPEND text "${lib}: ${closure}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layering/core_links.txt "${text}")
endfunction()
