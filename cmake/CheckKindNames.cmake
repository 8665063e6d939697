# SPDX-License-Identifier: MIT
# Nothing above port/ names a kind of output or includes a kind's own headers: the layers
# above word the facts a kind gives, so that a new kind is its room and its row in the
# table. The kinds are read from the rooms themselves: each room's folder under port/ with
# headers of its own, and each scheme a room's OutputKind gives.
#   cmake -DSOURCE=. -P CheckKindNames.cmake
cmake_minimum_required(VERSION 3.25)
cmake_path(ABSOLUTE_PATH SOURCE NORMALIZE)
set(problems "")

# The rooms: port/<room>/include/port/<room>/, the selection table's own aside.
file(GLOB room_folders LIST_DIRECTORIES true ${SOURCE}/port/*/include/port/*)
set(rooms "")
foreach(folder ${room_folders})
  get_filename_component(room ${folder} NAME)
  if(IS_DIRECTORY ${folder} AND NOT room STREQUAL "selection")
    list(APPEND rooms ${room})
  endif()
endforeach()

# The schemes: `.scheme = "gpio"` in a room's sources.
set(schemes "")
file(GLOB_RECURSE room_sources ${SOURCE}/port/*.cpp)
foreach(source ${room_sources})
  file(STRINGS ${source} lines REGEX "\\.scheme = \"[a-z]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE ".*\\.scheme = \"([a-z]+)\".*" "\\1" scheme "${line}")
    list(APPEND schemes ${scheme})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES schemes)
list(LENGTH rooms room_count)
list(LENGTH schemes scheme_count)
if(room_count LESS 2 OR scheme_count LESS 2)
  message(FATAL_ERROR "no rooms or schemes found under ${SOURCE}/port: rooms '${rooms}', schemes '${schemes}'")
endif()

# The code above port/: libraries and programs, not their tests, test support, benchmarks
# (which measure one kind each) or fuzz targets.
file(GLOB_RECURSE sources ${SOURCE}/*.cpp ${SOURCE}/*.h)
foreach(source ${sources})
  file(RELATIVE_PATH relative ${SOURCE} ${source})
  if(relative MATCHES "^(port|bench|fuzz|build[^/]*)/" OR relative MATCHES "/(tests|testing)/")
    continue()
  endif()
  file(STRINGS ${source} includes REGEX "^#include \"port/[a-z]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"port/([a-z]+)/.*" "\\1" room "${line}")
    if(room IN_LIST rooms)
      list(APPEND problems "${relative} includes ${line}, a header of the room port/${room}/")
    endif()
  endforeach()
  foreach(scheme ${schemes})
    file(STRINGS ${source} named REGEX "\"${scheme}\"")
    if(named)
      list(APPEND problems "${relative} names the kind \"${scheme}\"")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "above port/:\n  ${text}")
endif()
message(STATUS "rooms ${rooms}; schemes ${schemes}; nothing above port/ names them")
