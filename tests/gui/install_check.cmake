# cmake --install into a fresh prefix puts both programs, the desktop entry and the icons
# where a Linux desktop looks for them. Run as: cmake -DBUILD=dir -DPREFIX=dir -P this file.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/hexstat bin/hexstat-cli share/applications/hexstat.desktop
             share/icons/hicolor/16x16/apps/hexstat.png share/icons/hicolor/32x32/apps/hexstat.png)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/hexstat.desktop entry)
foreach(line "Exec=hexstat" "Icon=hexstat" "Type=Application")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
