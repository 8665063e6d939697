# SPDX-License-Identifier: MIT
# Each Japanese manual page documents the same options, environment variables and
# settings-file keys as its English twin, and has as many sections; the Japanese README
# names every variable and settings-file key of bairo-script(1), which documents them all.
#   cmake -DPAGES=docs/man -DREADME_JA=README.ja.md -P CheckManParity.cmake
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
  # Font changes join words in a page, and a shell's \n separates them in a README.
  string(REGEX REPLACE "\\\\f[BIRP]" "" text "${text}")
  string(REPLACE "\\n" " " text "${text}")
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

# Appends to report a row for each name of the kinds given that one side has and the
# other lacks; a file that the second side names and that is missing is a row of its own.
function(compare english japanese kinds)
  if(NOT EXISTS ${japanese})
    string(APPEND report "  ${japanese} | (missing) | yes | no\n")
    set(report "${report}" PARENT_SCOPE)
    return()
  endif()
  documented_names(${english} english_names)
  documented_names(${japanese} japanese_names)
  set(all ${english_names} ${japanese_names})
  list(REMOVE_DUPLICATES all)
  list(SORT all)
  foreach(name ${all})
    string(REGEX REPLACE " .*" "" kind "${name}")
    list(FIND kinds ${kind} wanted)
    list(FIND english_names "${name}" in_english)
    list(FIND japanese_names "${name}" in_japanese)
    if(NOT wanted EQUAL -1 AND (in_english EQUAL -1 OR in_japanese EQUAL -1))
      set(english_column "yes")
      set(japanese_column "yes")
      if(in_english EQUAL -1)
        set(english_column "no")
      endif()
      if(in_japanese EQUAL -1)
        set(japanese_column "no")
      endif()
      get_filename_component(shown ${japanese} NAME)
      string(APPEND report "  ${shown} | ${name} | ${english_column} | ${japanese_column}\n")
    endif()
  endforeach()
  set(report "${report}" PARENT_SCOPE)
endfunction()

set(report "")
list(LENGTH twins length)
math(EXPR last "${length} - 1")
foreach(index RANGE 0 ${last} 2)
  math(EXPR twin "${index} + 1")
  list(GET twins ${index} english)
  list(GET twins ${twin} japanese)
  compare(${PAGES}/${english} ${PAGES}/${japanese} "option;variable;key;sections")
endforeach()
# The README leaves out the commands' own options, not the settings.
compare(${PAGES}/bairo-script.1 ${README_JA} "variable;key")
if(NOT report STREQUAL "")
  message(FATAL_ERROR "the English and Japanese pages differ:\n"
                      "  Japanese page | documented | English | Japanese\n${report}")
endif()
