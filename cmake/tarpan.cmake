# Helpers shared by the folders' CMakeLists.

# tarpan_sources(VAR DIR): every .cpp below DIR (excluding main.cpp), re-globbed at build time,
# so that several people can add files to one module without touching its CMakeLists.
function(tarpan_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# tarpan_test(NAME DIR LIBS...): one GoogleTest executable from every .cpp below DIR,
# its cases registered with CTest. Tests run with their own registry and locale.
function(tarpan_test name dir)
  tarpan_sources(test_sources ${dir})
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE tarpan_test_support GTest::gtest_main GTest::gmock ${ARGN})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    # One variable per property: gtest_discover_tests splits a list value into separate words.
    PROPERTIES ENVIRONMENT "TARPAN_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "TARPAN_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()

# tarpan_fixtures(NAME SCRIPT): runs SCRIPT (python3-openpyxl) once into
# ${CMAKE_BINARY_DIR}/fixtures/NAME; tests depend on the target fixtures_NAME.
function(tarpan_fixtures name script)
  set(out ${CMAKE_BINARY_DIR}/fixtures/${name})
  add_custom_command(OUTPUT ${out}/.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND /usr/bin/python3 ${script} ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/.stamp
    DEPENDS ${script}
    COMMENT "Making fixtures ${name}")
  add_custom_target(fixtures_${name} ALL DEPENDS ${out}/.stamp)
endfunction()
