# SPDX-License-Identifier: MIT
# Each Japanese manual page documents the same options, environment variables and
# settings-file keys as its English twin, and has as many sections.
#   cmake -DPAGES=docs/man -P CheckManParity.cmake
# English page, then its Japanese twin, relative to PAGES.
set(twins
    bairo.1 ja/bairo.1
    bairo1.1 ja/bairo1.1
    zelko.1 ja/zelko.1
    bairo-script.1 ja/bairo-script.1)

# The names a page documents, each prefixed by its kind, sorted and without repeats.
function(documented_names page result)
  file(READ ${page} text)
  string(REPLACE "\\-" "-" text "${text}")
  # Comments name nothing a user reads.
  string(REGEX REPLACE "\\.\\\\\"[^\n]*" "" text "${text}")
  set(names "")
  string(REGEX MATCHALL "--[a-z][a-z0-9-]*" options "${text}")
  foreach(option ${options})
    list(APPEND names "option ${option}")
  endforeach()
  string(REGEX MATCHALL "BAIRO_[A-Z0-9_]+" variables "${text}")
  foreach(variable ${variables})
    list(APPEND names "variable ${variable}")
  endforeach()
  # A key is a lower-case word before "=" that does not follow another word's letter.
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_./-])[a-z][a-z0-9-]*=" keys "${text}")
  foreach(key ${keys})
    string(REGEX REPLACE "^[^a-z]" "" key "${key}")
    list(APPEND names "key ${key}")
  endforeach()
  string(REGEX MATCHALL "(^|\n)\\.SH " sections "${text}")
  list(LENGTH sections count)
  list(APPEND names "sections ${count}")
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

set(report "")
list(LENGTH twins length)
math(EXPR last "${length} - 1")
foreach(index RANGE 0 ${last} 2)
  math(EXPR twin "${index} + 1")
  list(GET twins ${index} english)
  list(GET twins ${twin} japanese)
  if(NOT EXISTS ${PAGES}/${japanese})
    string(APPEND report "  ${english} | no Japanese page ${japanese}\n")
    continue()
  endif()
  documented_names(${PAGES}/${english} english_names)
  documented_names(${PAGES}/${japanese} japanese_names)
  set(all ${english_names} ${japanese_names})
  list(REMOVE_DUPLICATES all)
  list(SORT all)
  foreach(name ${all})
    list(FIND english_names "${name}" in_english)
    list(FIND japanese_names "${name}" in_japanese)
    if(in_english EQUAL -1 OR in_japanese EQUAL -1)
      set(english_column "yes")
      set(japanese_column "yes")
      if(in_english EQUAL -1)
        set(english_column "no")
      endif()
      if(in_japanese EQUAL -1)
        set(japanese_column "no")
      endif()
      string(APPEND report "  ${english} | ${name} | ${english_column} | ${japanese_column}\n")
    endif()
  endforeach()
endforeach()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "the English and Japanese manual pages differ:\n"
                      "  page | documented | English | Japanese\n${report}")
endif()
