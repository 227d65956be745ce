# Run by cpack on the staged tree before it is packed: what a Debian package
# has beyond `cmake --install`. The programs move to /usr/games, where Debian
# keeps a game's programs; the manual pages and the changelog are compressed (gzip -n: no name or time, so the same build packs
# the same bytes); the copyright file replaces the licence's full text, which
# Debian keeps once in /usr/share/common-licenses.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(docdir ${root}/${CPACK_FLYOVER_DOCDIR})
foreach(expected ${docdir}/LICENSE ${root}/bin/flyover ${root}/bin/flyover-maps ${root}/${CPACK_FLYOVER_MANDIR}/man6/flyover.6)
  if(NOT EXISTS ${expected})
    message(FATAL_ERROR "finish.cmake: ${expected} is missing from the staged tree")
  endif()
endforeach()

# The changelog's latest entry must be this version's.
file(STRINGS ${CPACK_FLYOVER_DOCUMENTS}/changelog first LIMIT_COUNT 1)
string(REGEX MATCH "^flyover \\(([^)]+)\\)" _ "${first}")
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "package/changelog: its latest entry is ${CMAKE_MATCH_1}, the package is "
                      "${CPACK_PACKAGE_VERSION}; add an entry for it")
endif()

function(gzip_into source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "finish.cmake: gzip ${source}: ${status}")
  endif()
  file(CHMOD ${target} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(RENAME ${root}/bin ${root}/games)

file(GLOB pages ${root}/${CPACK_FLYOVER_MANDIR}/man*/*)
foreach(page ${pages})
  if(NOT page MATCHES "\\.gz$")
    gzip_into(${page} ${page}.gz)
    file(REMOVE ${page})
  endif()
endforeach()

gzip_into(${CPACK_FLYOVER_DOCUMENTS}/changelog ${docdir}/changelog.gz)
file(REMOVE ${docdir}/LICENSE)
file(COPY_FILE ${CPACK_FLYOVER_DOCUMENTS}/copyright ${docdir}/copyright)
file(CHMOD ${docdir}/copyright FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
