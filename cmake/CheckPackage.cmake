# SPDX-License-Identifier: MIT
# Builds the .deb, checks its dependencies and contents, and unpacks it into ROOT so that
# the acceptance tests can start the programs as the package installs them.
#   cmake -DBUILD_DIR=... -DCPACK=... -DROOT=... -P CheckPackage.cmake
execute_process(COMMAND ${CPACK} -G DEB WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed")
endif()
file(GLOB packages ${BUILD_DIR}/bairo_*.deb)
list(SORT packages)
list(GET packages -1 package)
message(STATUS "package: ${package}")

execute_process(COMMAND dpkg-deb -f ${package} Depends OUTPUT_VARIABLE depends)
foreach(needed fonts-ipafont-gothic qt6-translations-l10n libqt6widgets6 libqt6gui6 libhidapi-hidraw0)
  if(NOT depends MATCHES "${needed}")
    message(FATAL_ERROR "the package does not depend on ${needed}: ${depends}")
  endif()
endforeach()

# apt can install it from Debian's archive alone (a simulation: nothing is installed).
execute_process(COMMAND apt-get install --simulate -q ${package} RESULT_VARIABLE status OUTPUT_VARIABLE plan
                ERROR_VARIABLE plan)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "apt cannot install the package:\n${plan}")
endif()

file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND dpkg-deb -x ${package} ${ROOT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
foreach(file usr/bin/bairo usr/bin/bairo1 usr/bin/zelko usr/bin/bairo-script usr/libexec/bairo/bairo-chart-png
             usr/share/applications/bairo.desktop usr/share/applications/bairo1.desktop
             usr/share/applications/zelko.desktop
             usr/share/icons/hicolor/32x32/apps/bairo.png usr/share/icons/hicolor/16x16/apps/bairo.png
             usr/share/icons/hicolor/32x32/apps/zelko.png usr/share/icons/hicolor/16x16/apps/zelko.png
             usr/share/bairo/examples/example.txt usr/share/man/man1/bairo.1.gz usr/share/man/man1/bairo1.1.gz
             usr/share/man/man1/zelko.1.gz usr/share/man/man1/bairo-script.1.gz usr/share/doc/bairo/copyright
             usr/share/doc/bairo/changelog.gz usr/share/doc/bairo/README.md.gz usr/share/doc/bairo/README.ja.md.gz
             usr/share/man/ja/man1/bairo.1.gz usr/share/man/ja/man1/bairo1.1.gz usr/share/man/ja/man1/zelko.1.gz
             usr/share/man/ja/man1/bairo-script.1.gz
             usr/share/icons/hicolor/48x48/apps/bairo.png
             usr/share/icons/hicolor/64x64/apps/zelko.png usr/share/icons/hicolor/128x128/apps/bairo.png
             usr/share/icons/hicolor/scalable/apps/bairo.svg usr/share/icons/hicolor/scalable/apps/zelko.svg
             usr/share/metainfo/org.example.Bairo.metainfo.xml usr/share/metainfo/org.example.Bairo1.metainfo.xml
             usr/share/metainfo/org.example.Zelko.metainfo.xml usr/lib/udev/rules.d/70-bairo-hidrelay.rules usr/share/doc/bairo/examples/60-bairo-gpio.rules
             usr/lib/systemd/user/bairo-station.service usr/lib/systemd/system/bairo-station.service)
  if(NOT EXISTS ${ROOT}/${file})
    message(FATAL_ERROR "the package lacks /${file}")
  endif()
endforeach()

# man -L ja finds each Japanese page where the package puts it, and formats it cleanly.
# (man-db looks in a tree's language folders when the tree comes from MANPATH, not -M.)
foreach(page bairo bairo1 zelko bairo-script)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${ROOT}/usr/share/man man -w -L ja ${page}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT found STREQUAL "${ROOT}/usr/share/man/ja/man1/${page}.1.gz")
    message(FATAL_ERROR "man -L ja ${page} finds \"${found}\", not the package's Japanese page")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${ROOT}/usr/share/man man --warnings=w -E UTF-8 -L ja ${page}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -L ja ${page} does not format cleanly:\n${warnings}")
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  file(GLOB entries ${ROOT}/usr/share/applications/*.desktop)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${entries} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "desktop entries do not validate")
  endif()
endif()

find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  file(GLOB metainfo ${ROOT}/usr/share/metainfo/*.metainfo.xml)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${metainfo} RESULT_VARIABLE status
                  OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the AppStream metadata does not validate:\n${report}")
  endif()
endif()

# Debian's own checks of a package: no errors, and no warnings either.
find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${package} RESULT_VARIABLE status
                  OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds fault with the package:\n${report}")
  endif()
endif()
