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
