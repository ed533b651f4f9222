# Helpers shared by every folder.
#
#   kelo_add_library(<name> [RECURSE] [LIBS <targets>...])
#       A static, position-independent library of the *.cpp files in the
#       calling folder (and its subfolders with RECURSE). Headers are found
#       from src/ (#include "unicore/exception.h").
#   kelo_add_test(<name> [LIBS <targets>...] [SHARDS <n>])
#       One GoogleTest executable of the *.cpp files in the calling folder,
#       registered with CTest as one test per shard (one shard by default):
#       each shard runs its share of the cases in one process, so a case
#       costs no process start of its own. A failing shard's output names the
#       failed cases (ctest --output-on-failure); one case is run alone with
#       <build>/tests/<folder>/<name> --gtest_filter=Suite.Case.
#   kelo_add_bench(<name> SOURCES <files> [LIBS <targets>...])

set(KELO_SRC_DIR ${PROJECT_SOURCE_DIR}/src)
set(KELO_ALL_LIBRARIES "" CACHE INTERNAL "")

# Returns the link list as given. Names of our own libraries (kelo_*, vxe_*)
# are noted: a folder may name a library of a folder configured later, so
# each noted name is checked once the whole tree is configured, and a name
# that no folder defines fails the configure.
function(kelo_existing_targets out)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^(kelo_|vxe_)")
      set_property(GLOBAL APPEND PROPERTY KELO_NAMED_LIBRARIES "${lib}:${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
  set(${out} ${ARGN} PARENT_SCOPE)
endfunction()

function(kelo_check_named_libraries)
  get_property(named GLOBAL PROPERTY KELO_NAMED_LIBRARIES)
  set(unknown "")
  foreach(entry IN LISTS named)
    string(REGEX REPLACE ":.*" "" lib "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" folder "${entry}")
    if(NOT TARGET ${lib})
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
      string(APPEND unknown "\n  ${lib} (named in ${folder})")
    endif()
  endforeach()
  if(unknown)
    message(FATAL_ERROR "Libraries that no folder defines:${unknown}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kelo_check_named_libraries)

function(kelo_add_library name)
  cmake_parse_arguments(K "RECURSE" "" "LIBS" ${ARGN})
  if(K_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT compiled)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${KELO_SRC_DIR})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KELO_WARNINGS}>)
  kelo_unity(${name})
  kelo_existing_targets(libs ${K_LIBS})
  target_link_libraries(${name} PUBLIC ${libs})
  set_property(GLOBAL APPEND PROPERTY KELO_MODULE_LIBRARIES ${name})
endfunction()

# The properties of every test run by CTest: its environment, and in the
# thread-checker build the checker's suppressions, added to the options the
# caller gave (scripts/test_tsan.sh gives a folder for the reports).
set(KELO_TEST_PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
if(KELO_TSAN)
  list(APPEND KELO_TEST_PROPERTIES
    ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp")
endif()

# Unity build. Most of the compile time of a file goes to the headers it
# shares with its neighbours (the standard library, the toolkit, the test
# framework), so the files of a library or test program are compiled in
# batches, each batch as one translation unit.
#
# THE RULE: names at file scope must be unique within a library (or test
# program), even when they are static or in an anonymous namespace, because
# the files of a batch share one translation unit and which files share a
# batch changes as files are added. A file whose helpers could clash with
# another's keeps them in a namespace named after the file
# (namespace search_cursor_detail { ... }); macros a .cpp defines are
# #undef'd at its end. A clash fails the build with "redefinition of" in
# <build>/<folder>/CMakeFiles/<target>.dir/Unity/unity_<n>_cxx.cxx; build
# with -DKELO_UNITY=OFF to compile every file alone. A library whose files
# share helper names by design turns its batches off (src/platform).
option(KELO_UNITY "Compile the files of each library and test program in batches (unity build)" ON)
set(KELO_UNITY_BATCH 8 CACHE STRING "Files per unity batch of a library")
# A test file is mostly the test framework's and the toolkit's headers and
# templates, which a batch compiles once for all its files: test programs
# take twice the batch of a library (a third less compile time for them).
set(KELO_UNITY_BATCH_TESTS 16 CACHE STRING "Files per unity batch of a test program")
function(kelo_unity target)
  if(KELO_UNITY)
    set(batch ${KELO_UNITY_BATCH})
    if(ARGV1)
      set(batch ${ARGV1})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A batch includes its files, so a test's fixture in an anonymous
    # namespace looks like one from a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

function(kelo_add_test name)
  cmake_parse_arguments(K "" "SHARDS" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    return()
  endif()
  kelo_existing_targets(libs ${K_LIBS})
  add_executable(${name} ${srcs})
  kelo_unity(${name} ${KELO_UNITY_BATCH_TESTS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_options(${name} PRIVATE ${KELO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${libs} kelo_testmain GTest::gmock GTest::gtest)
  set_property(GLOBAL APPEND PROPERTY KELO_PCH_TARGETS ${name})
  target_compile_definitions(${name} PRIVATE
    KELO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT K_SHARDS)
    set(K_SHARDS 1)
  endif()
  if(K_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${KELO_TEST_PROPERTIES})
  else()
    math(EXPR last "${K_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/${shard} COMMAND ${name})
      set_tests_properties(${name}/${shard} PROPERTIES ${KELO_TEST_PROPERTIES})
      set_property(TEST ${name}/${shard} APPEND PROPERTY ENVIRONMENT
        GTEST_TOTAL_SHARDS=${K_SHARDS} GTEST_SHARD_INDEX=${shard})
    endforeach()
  endif()
endfunction()

# Precompiled headers for the test programs. A test file is mostly the test
# framework's and the toolkit's headers (gtest, gmock, Qt Widgets), which a
# batch parses anew: they are precompiled once per build, by a small holder
# target whose precompiled header every test program reuses. Loading a
# precompiled header has a price of its own (about two thirds of parsing
# the same headers), so it serves only the test programs' unity batches:
# the libraries' batches include far fewer of these headers, and moc's
# output, a file with its own compile options or a C file compiles without.
# GCC warns (-Winvalid-pch) where the header does not fit a file's flags.
# A header a test file needs and forgets to include goes unnoticed in this
# build; -DKELO_PCH=OFF builds without. Every test file sees the toolkit's
# keywords as macros (slots, signals, emit, foreach, forever): they are
# never names in a test.
option(KELO_PCH "Precompile the test framework's and the toolkit's headers for the test programs" ON)
set(KELO_PCH_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstring> <functional> <map>
  <memory> <set> <string> <thread> <vector> <boost/shared_ptr.hpp> <boost/make_shared.hpp>
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QObject> <QPointer> <QString>
  <QTemporaryDir> <QImage> <QPainter> <QWidget> <QGraphicsScene> <QGraphicsWidget>
  <gtest/gtest.h> <gmock/gmock.h>)

function(kelo_apply_pch)
  if(NOT KELO_PCH OR NOT KELO_UNITY)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY KELO_PCH_TARGETS)
  if(NOT targets)
    return()
  endif()
  set(empty ${PROJECT_BINARY_DIR}/kelo_pch/kelo_pch_tests.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "// The holder of the test programs' precompiled header compiles nothing of its own.\n")
  endif()
  add_library(kelo_pch_tests OBJECT ${empty})
  set_target_properties(kelo_pch_tests PROPERTIES AUTOMOC OFF)
  target_compile_options(kelo_pch_tests PRIVATE ${KELO_WARNINGS})
  target_link_libraries(kelo_pch_tests PRIVATE Qt5::Widgets Qt5::Gui Qt5::Core GTest::gmock GTest::gtest)
  target_precompile_headers(kelo_pch_tests PRIVATE ${KELO_PCH_HEADERS})
  foreach(target IN LISTS targets)
    target_precompile_headers(${target} REUSE_FROM kelo_pch_tests)
    get_target_property(sources ${target} SOURCES)
    get_target_property(binary_dir ${target} BINARY_DIR)
    list(APPEND sources ${binary_dir}/${target}_autogen/mocs_compilation.cpp)
    foreach(source IN LISTS sources)
      get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(alone ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(options OR alone OR source MATCHES "(\\.c|mocs_compilation\\.cpp)$")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kelo_apply_pch)

function(kelo_add_bench name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  kelo_existing_targets(libs ${K_LIBS})
  add_executable(${name} ${K_SOURCES})
  target_compile_options(${name} PRIVATE ${KELO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${libs} benchmark::benchmark)
endfunction()
