# Writes the site's service worker (sw.js.in): every file of the site with
# its SHA-256, and a version that changes with any of them.
#   cmake -DSITE=DIR -DTEMPLATE=sw.js.in -P service_worker.cmake
file(GLOB_RECURSE files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(hashes "")
set(SITE_FILES "")
foreach(name IN LISTS files)
  file(SHA256 ${SITE}/${name} hash)
  string(APPEND hashes "${name} ${hash}\n")
  string(APPEND SITE_FILES "\n  \"${name}\": \"${hash}\",")
  # The site's address is its page.
  if(name STREQUAL "index.html")
    string(APPEND SITE_FILES "\n  \"./\": \"${hash}\",")
  endif()
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 SITE_VERSION)
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
