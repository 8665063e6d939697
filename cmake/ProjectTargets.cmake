# SPDX-License-Identifier: MIT
# The project's own targets are built with these warnings; they are errors only where the
# developer or CI asks (BAIRO_WARNINGS_AS_ERRORS), so that a user's or a packager's build
# with another compiler never fails on a new warning.
function(bairo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                                           -Wshadow -Wnon-virtual-dtor)
  set_property(TARGET ${target} PROPERTY COMPILE_WARNING_AS_ERROR ${BAIRO_WARNINGS_AS_ERRORS})
endfunction()

# Registers a QtTest executable with ctest. GUI suites run on the offscreen platform.
function(bairo_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # QtTest classes need moc; the libraries free of Qt get no Qt build step.
  set_property(TARGET ${name} PROPERTY AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  # A suite lives beside its library's sources and may test their private headers.
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  bairo_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set(environment "")
  if(ARG_GUI)
    list(APPEND environment "QT_QPA_PLATFORM=offscreen")
  endif()
  if(BAIRO_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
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
