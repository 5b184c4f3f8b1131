# Helpers shared by every folder: one static library per source folder,
# warnings on everywhere, one test executable per test folder.

set(VORLAX_WARNINGS -Wall -Wextra)

# vorlax_library(NAME DIR [LIBS ...])
# Builds every .cpp directly inside the calling folder into one static library.
function(vorlax_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_compile_options(${name} PRIVATE ${VORLAX_WARNINGS})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# vorlax_test(NAME [SOURCES ...] [LIBS ...] [ENV ...] [LABELS ...] [PROCESSORS N])
# One GoogleTest executable; every test in it is registered with CTest.
# Without SOURCES, every .cpp in the calling folder is used. PROCESSORS counts each test as N of
# CTest's parallel slots, so that fewer of a heavy executable's tests run at once.
function(vorlax_test name)
  cmake_parse_arguments(ARG "" "PROCESSORS" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VORLAX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vorlax_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VORLAX_TESTDATA_DIR="${VORLAX_TESTDATA_DIR}"
    VORLAX_GUEST_DIR="${VORLAX_GUEST_DIR}")
  # An empty value would drop out of the property list and shift the names after it.
  set(properties)
  # The discovered tests' property list cannot carry a list value: a second variable would be read as a
  # property name.
  list(LENGTH ARG_ENV env_count)
  if(env_count GREATER 1)
    message(FATAL_ERROR "vorlax_test(${name}) takes one ENV variable, got: ${ARG_ENV}")
  endif()
  if(ARG_ENV)
    list(APPEND properties ENVIRONMENT "${ARG_ENV}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_PROCESSORS)
    list(APPEND properties PROCESSORS ${ARG_PROCESSORS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# vorlax_xvfb_test(NAME SCREEN WxHxD COMMAND ...)
# A CTest case run on an X server of its own (tests/tools/with_xvfb.sh: the server picks a free display
# itself, so parallel runs never race for one), labelled "xvfb".
function(vorlax_xvfb_test name)
  cmake_parse_arguments(ARG "" "SCREEN" "COMMAND" ${ARGN})
  set(screen)
  if(ARG_SCREEN)
    set(screen --screen ${ARG_SCREEN})
  endif()
  add_test(NAME ${name} COMMAND bash "${PROJECT_SOURCE_DIR}/tests/tools/with_xvfb.sh" ${screen} ${ARG_COMMAND})
  set_property(TEST ${name} APPEND PROPERTY LABELS xvfb)
endfunction()
