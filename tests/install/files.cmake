# cmake --install into a fresh prefix puts the manual pages, the bash completion, the example
# program directory and the package's documents in place.
# Run as: cmake -DBUILD=dir -DPREFIX=dir -DWINDOW=ON|OFF -P this file.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(files bin/hexstat-cli share/man/man1/hexstat-cli.1.gz share/man/man5/between.dat.5.gz
          share/bash-completion/completions/hexstat-cli lib/systemd/system/hexstat-follow@.service
          share/doc/hexstat/copyright share/doc/hexstat/changelog.gz
          share/doc/hexstat/examples/between.dat share/doc/hexstat/examples/match.log
          share/doc/hexstat/examples/names.dat share/doc/hexstat/examples/header.htm
          share/doc/hexstat/examples/hexstat.ini)
if(WINDOW)
  list(APPEND files bin/hexstat share/man/man1/hexstat.1.gz share/applications/hexstat.desktop
       share/icons/hicolor/scalable/apps/hexstat.svg share/metainfo/org.hexstat.hexstat.metainfo.xml)
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND files share/icons/hicolor/${size}x${size}/apps/hexstat.png)
  endforeach()
endif()
foreach(file IN LISTS files)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# A trace list or a page that a run left in the source tree's examples is not installed.
file(GLOB_RECURSE left RELATIVE ${PREFIX} ${PREFIX}/share/doc/hexstat/examples/*clean.lst
     ${PREFIX}/share/doc/hexstat/examples/*.html)
if(left)
  message(FATAL_ERROR "installed from a run, not the examples: ${left}")
endif()
file(REMOVE_RECURSE ${PREFIX})
