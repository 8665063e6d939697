# SPDX-License-Identifier: MIT
# The project's own targets are built with these warnings; they are errors only where the
# developer or CI asks (BAIRO_WARNINGS_AS_ERRORS), so that a user's or a packager's build
# with another compiler never fails on a new warning.
function(bairo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                                           -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  set_property(TARGET ${target} PROPERTY COMPILE_WARNING_AS_ERROR ${BAIRO_WARNINGS_AS_ERRORS})
endfunction()

# A suite's own code is compiled for a short build rather than for speed (with Qt's headers
# precompiled, -O3's code generation is most of a suite's compile time); the libraries it
# tests keep the build type's optimisation.
function(_bairo_test_code_optimization target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()

# Parsing Qt's headers is most of a suite's compile time, so every suite reuses one
# precompiled header: Qt Core's for all, Qt Widgets' for the suites that link it. The
# headers hold only Qt's own modules (not QtTest, whose headers test the per-folder
# QT_TESTCASE_* macros), and are built with the suites' flags: macros the suites define
# beyond them leave the headers valid for both GCC and clang.
function(bairo_add_test_precompiled_headers)
  set(source ${PROJECT_BINARY_DIR}/test_pch/empty.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled Qt headers of the test suites.\n")
  add_library(bairo_test_pch_qtcore OBJECT ${source})
  target_link_libraries(bairo_test_pch_qtcore PRIVATE Qt6::Core)
  target_precompile_headers(bairo_test_pch_qtcore PRIVATE <QtCore>)
  bairo_warnings(bairo_test_pch_qtcore)
  _bairo_test_code_optimization(bairo_test_pch_qtcore)
  if(TARGET Qt6::Widgets)
    add_library(bairo_test_pch_qtwidgets OBJECT ${source})
    target_link_libraries(bairo_test_pch_qtwidgets PRIVATE Qt6::Widgets)
    target_precompile_headers(bairo_test_pch_qtwidgets PRIVATE <QtCore> <QtGui> <QtWidgets>)
    bairo_warnings(bairo_test_pch_qtwidgets)
    _bairo_test_code_optimization(bairo_test_pch_qtwidgets)
  endif()
endfunction()

# Whether a target reaches Qt Widgets' compile definitions through its links.
function(_bairo_links_widgets target out)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    if(item STREQUAL "Qt6::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(item STREQUAL target)
      get_target_property(links ${item} LINK_LIBRARIES)
    endif()
    if(links)
      # A $<LINK_ONLY:...> link passes on no definitions.
      list(FILTER links EXCLUDE REGEX "^\\$<")
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Called once every target exists: a suite's links may name libraries of later folders.
function(_bairo_use_test_pch name)
  _bairo_links_widgets(${name} widgets)
  if(widgets)
    target_precompile_headers(${name} REUSE_FROM bairo_test_pch_qtwidgets)
  else()
    target_precompile_headers(${name} REUSE_FROM bairo_test_pch_qtcore)
  endif()
  # The suites include their moc output themselves, which leaves this file empty: loading
  # the header would cost it a second.
  get_target_property(folder ${name} BINARY_DIR)
  set_source_files_properties(${folder}/${name}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${name}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Registers a QtTest executable with ctest. GUI suites run on the offscreen platform.
# With PARTS the suite is not registered whole: bairo_add_test_part registers pieces of it,
# which ctest runs side by side.
function(bairo_add_test name)
  cmake_parse_arguments(ARG "GUI;PARTS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # QtTest classes need moc; the libraries free of Qt get no Qt build step.
  set_property(TARGET ${name} PROPERTY AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  # A deferred call reads its arguments when it runs: the name is written into it now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _bairo_use_test_pch [[${name}]])")
  # A suite lives beside its library's sources and may test their private headers.
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  bairo_warnings(${name})
  _bairo_test_code_optimization(${name})
  set(environment "")
  if(ARG_GUI)
    list(APPEND environment "QT_QPA_PLATFORM=offscreen")
  endif()
  if(BAIRO_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  set_property(TARGET ${name} PROPERTY BAIRO_TEST_ENVIRONMENT "${environment}")
  if(ARG_PARTS)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

# bairo_add_test_part(suite part SELECTOR...): the suite's test functions or rows that the
# selectors name (QtTest's function[:row]), as the test suite_part.
function(bairo_add_test_part suite part)
  add_test(NAME ${suite}_${part} COMMAND ${suite} ${ARGN})
  get_target_property(environment ${suite} BAIRO_TEST_ENVIRONMENT)
  if(environment)
    set_tests_properties(${suite}_${part} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

# Writes every target of the project with its folder, sources and direct links, for the
# check that a target links each library whose headers it includes (CheckIncludes.cmake).
function(bairo_write_target_manifest file)
  set(folders ${PROJECT_SOURCE_DIR})
  set(targets "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(folderTargets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${folderTargets})
  endwhile()
  set(manifest "")
  set(listed "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    set(sources "")
    set(links "")
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${target} INTERFACE_SOURCES)
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(sources ${target} SOURCES)
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    foreach(variable sources links)
      if(NOT ${variable})
        set(${variable} "")
      endif()
    endforeach()
    list(APPEND listed ${target})
    string(APPEND manifest "set(TARGET_${target}_TYPE \"${type}\")\n"
                           "set(TARGET_${target}_FOLDER \"${folder}\")\n"
                           "set(TARGET_${target}_SOURCES \"${sources}\")\n"
                           "set(TARGET_${target}_LINKS \"${links}\")\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "set(TARGETS \"${listed}\")\n${manifest}")
endfunction()
