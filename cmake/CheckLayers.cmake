# SPDX-License-Identifier: MIT
# Folders that stand below others: no library of a lower folder links a library of the
# folder above it, directly or through another library, so that (with the includes check)
# it includes none of its headers either.
#   cmake -DMANIFEST=build/targets.cmake -DSOURCE=. -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})
cmake_path(ABSOLUTE_PATH SOURCE NORMALIZE)

# Whether folder is the tree's folder name or one below it. Compared as paths, not as a
# pattern: the tree may be named with a trailing slash, or stand in a folder named c++.
function(in_folder folder name result)
  cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE relative)
  string(FIND "${relative}/" "${name}/" at)
  if(at EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Each rule: LOWER<UPPER, folders of the source tree.
set(RULES "settings<station")

set(problems "")
foreach(rule ${RULES})
  string(REPLACE "<" ";" folders "${rule}")
  list(GET folders 0 lower)
  list(GET folders 1 upper)
  foreach(target ${TARGETS})
    in_folder("${TARGET_${target}_FOLDER}" ${lower} in_lower)
    if(NOT TARGET_${target}_TYPE MATCHES "LIBRARY" OR NOT in_lower)
      continue()
    endif()
    # Every library it reaches, each with the one that links it.
    set(reached "")
    set(pending ${target})
    while(pending)
      list(POP_FRONT pending linker)
      foreach(linked ${TARGET_${linker}_LINKS})
        if(NOT linked IN_LIST TARGETS OR linked IN_LIST reached)
          continue()
        endif()
        list(APPEND reached ${linked})
        list(APPEND pending ${linked})
        in_folder("${TARGET_${linked}_FOLDER}" ${upper} in_upper)
        if(in_upper)
          list(APPEND problems "${target} (${lower}/) reaches ${linked} of ${upper}/ through ${linker}")
        endif()
      endforeach()
    endwhile()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "a lower folder links one above it:\n  ${text}")
endif()
