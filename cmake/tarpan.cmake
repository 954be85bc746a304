# Helpers shared by the folders' CMakeLists.
#
# Adding a library (for example spreadsheet/calc):
#   tarpan_sources(calc_sources ${CMAKE_CURRENT_SOURCE_DIR}/calc)
#   add_library(spreadsheet_calc STATIC ${calc_sources})
#   tarpan_layer(spreadsheet_calc spreadsheet/formula spreadsheet/calc)   # what it may include
#   target_link_libraries(spreadsheet_calc PUBLIC spreadsheet_formula)
# Adding a test suite: tests/<folder>/CMakeLists.txt calling tarpan_test(NAME DIR LIBS...), and
# the folder listed in tests/CMakeLists.txt. Tests and benchmarks see the whole tree.

# tarpan_sources(VAR DIR): every .cpp below DIR (excluding main.cpp), re-globbed at build time,
# so that several people can add files to one module without touching its CMakeLists.
function(tarpan_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# tarpan_layer(TARGET FOLDER...): TARGET (and whatever links it) includes headers as
# "folder/file.h" from the listed source folders only: the build folder holds a view per target,
# include-views/TARGET/, with a link to each listed folder. A header of any other folder is
# "not found" at compile time, so a lower layer cannot include a higher one (engine/ never sees
# spreadsheet/). List the target's own folder and the folders of the layers below it.
function(tarpan_layer target)
  set(view ${PROJECT_BINARY_DIR}/include-views/${target})
  file(REMOVE_RECURSE ${view})  # removes the links only, never what they point to
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "tarpan_layer(${target}): no source folder ${folder}")
    endif()
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${view}>)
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
    PROPERTIES ENVIRONMENT "TARPAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "TARPAN_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
endfunction()

# tarpan_fixtures(NAME SCRIPT): runs SCRIPT (python3-openpyxl) once into
# ${PROJECT_BINARY_DIR}/fixtures/NAME; tests depend on the target fixtures_NAME.
function(tarpan_fixtures name script)
  set(out ${PROJECT_BINARY_DIR}/fixtures/${name})
  add_custom_command(OUTPUT ${out}/.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND /usr/bin/python3 ${script} ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/.stamp
    DEPENDS ${script}
    COMMENT "Making fixtures ${name}")
  add_custom_target(fixtures_${name} ALL DEPENDS ${out}/.stamp)
endfunction()

# tarpan_install_library(TARGET [NO_EXPORT]): a shared library of the installed system: versioned
# (VERSION, SOVERSION), installed into the library folder, part of tarpan_runtime, and (unless
# NO_EXPORT) a target of the exported package with the installed headers on its path, named
# Tarpan::TARGET there and, for a parent project that adds this tree, here too.
function(tarpan_install_library target)
  cmake_parse_arguments(arg "NO_EXPORT" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  add_dependencies(tarpan_runtime ${target})
  if(arg_NO_EXPORT)
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    return()
  endif()
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tarpan>)
  target_compile_features(${target} INTERFACE cxx_std_20)  # the headers need it
  install(TARGETS ${target} EXPORT TarpanTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  add_library(Tarpan::${target} ALIAS ${target})
endfunction()
