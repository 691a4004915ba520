# One library per subsystem folder (static; shared with
# HARROWFEN_SHARED_LIBS, which keeps a sanitizer build's many test programs
# small on disk): every .cpp in the folder (and its
# subfolders) belongs to it; headers are included as "<folder>/<file>.hpp".
# A folder without sources yet is an interface library, so dependents link.
# Each library exports only its own include root (a folder in the build tree
# holding a link named after the source folder), so a library reaches the
# headers of itself and of the libraries it depends on, and an include that
# goes up the layering fails to compile.
set(HARROWFEN_WARNINGS -Wall -Wextra)
option(HARROWFEN_SHARED_LIBS "Build the subsystem libraries as shared libraries" OFF)
if(HARROWFEN_SHARED_LIBS)
  set(HARROWFEN_LIBRARY_TYPE SHARED)
else()
  set(HARROWFEN_LIBRARY_TYPE STATIC)
endif()
find_package(Threads REQUIRED)

function(harrowfen_include_root name out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include_roots/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# EXCLUDE names subfolders that are libraries of their own.
function(harrowfen_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  harrowfen_include_root(${name} root)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  if(sources)
    add_library(${name} ${HARROWFEN_LIBRARY_TYPE} ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_compile_options(${name} PRIVATE ${HARROWFEN_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  endif()
endfunction()

# Test support code shared by every test executable (tests/support/*.cpp).
function(harrowfen_test_support)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  if(sources)
    add_library(test_support STATIC ${sources})
    # Only what the support code itself needs: a test links its own subsystem.
    target_link_libraries(test_support PUBLIC common GTest::gtest)
  else()
    add_library(test_support INTERFACE)
  endif()
  target_include_directories(test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# One GoogleTest executable per test file: tests/<lib>/<stem>.cpp -> test_<lib>_<stem>
# (PREFIX replaces <lib>, for nested folders).
function(harrowfen_tests)
  cmake_parse_arguments(ARG "" "PREFIX" "DEPS" ${ARGN})
  get_filename_component(lib ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(ARG_PREFIX)
    set(lib ${ARG_PREFIX})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target test_${lib}_${stem})
    add_executable(${target} ${src})
    target_compile_options(${target} PRIVATE ${HARROWFEN_WARNINGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR})
    target_compile_definitions(${target} PRIVATE
      HARROWFEN_TESTROMS_DIR="${HARROWFEN_TESTROMS_DIR}"
      HARROWFEN_TEST_OUTPUT_DIR="${HARROWFEN_TEST_OUTPUT_DIR}"
      HARROWFEN_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
      HARROWFEN_GUEST_DIR="${HARROWFEN_GUEST_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main)
    if(TARGET guest_images)
      add_dependencies(${target} guest_images)
    endif()
    # Each test executable gets its own temporary folder inside the build, so
    # two builds (or two executables) never share a file under /tmp.
    set(tmpdir ${CMAKE_BINARY_DIR}/test-tmp/${target})
    file(MAKE_DIRECTORY ${tmpdir})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "TEST_TMPDIR=${tmpdir}/")
  endforeach()
endfunction()
