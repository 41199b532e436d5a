# The program's 22 icons and the kit's own few, taken from the pinned
# lucide-static package that scripts/setup.sh unpacks, embedded uncompressed
# so they can be served without copying. The ISC licence goes beside the
# executable.
set(TARVOK_LUCIDE_DIR ${CMAKE_SOURCE_DIR}/.cache/lucide CACHE PATH "unpacked lucide-static package")

set(program_icons
  bookmark=book-bookmark bookmark_read=eye contents=table-of-contents contrast=contrast
  down=arrow-big-down list=list-checks next=step-forward open=folder-open output=file-output
  pencil=pencil previous=step-back printer=printer regex=regex rotate_ccw=rotate-ccw rotate_cw=rotate-cw
  search=square-chevron-down settings=settings square_stack=square-stack thumbnail=layout-grid
  up=arrow-big-up zoom_in=zoom-in zoom_out=zoom-out)
set(kit_icons
  info=info close=x search=search settings=settings check=check
  chevron_down=chevron-down chevron_up=chevron-up ellipsis=ellipsis)

set(qrc "<RCC>\n")
foreach(group program kit)
  string(APPEND qrc "  <qresource prefix=\"/${group}\">\n")
  foreach(pair IN LISTS ${group}_icons)
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 name)
    list(GET parts 1 lucide)
    set(svg ${TARVOK_LUCIDE_DIR}/icons/${lucide}.svg)
    if(NOT EXISTS ${svg})
      message(FATAL_ERROR "${svg} is missing; run scripts/setup.sh")
    endif()
    string(APPEND qrc "    <file alias=\"icons/${name}.svg\">${svg}</file>\n")
  endforeach()
  string(APPEND qrc "  </qresource>\n")
endforeach()
string(APPEND qrc "</RCC>\n")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tarvok_icons.qrc CONTENT "${qrc}")

qt_add_resources(tarvok_icon_sources ${CMAKE_CURRENT_BINARY_DIR}/tarvok_icons.qrc
  OPTIONS -name tarvok_icons -no-compress)
target_sources(tarvok_ui PRIVATE ${tarvok_icon_sources})

add_custom_command(OUTPUT ${TARVOK_BIN_DIR}/LICENSE-lucide.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARVOK_LUCIDE_DIR}/LICENSE ${TARVOK_BIN_DIR}/LICENSE-lucide.txt
  DEPENDS ${TARVOK_LUCIDE_DIR}/LICENSE)
add_custom_target(tarvok_lucide_license ALL DEPENDS ${TARVOK_BIN_DIR}/LICENSE-lucide.txt)
add_dependencies(tarvok_ui tarvok_lucide_license)
