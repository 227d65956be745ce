# Which folder may include which, checked over every source file:
#  - the program (frame/ render/ maps/ pc/, with the wide walk render_wide/)
#    includes only its own folders and machine/platform.h, the one door to
#    the PC it runs on;
#  - the emulated PC (machine/) and the file formats (media/) include nothing
#    of the program or of the hosts.
# Standard and library headers are not the program's and are not looked at.
# Run as: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: give -DSOURCE_DIR=<repository>")
endif()

set(program_folders frame render render_wide maps pc)
set(violations "")

# Appends "file includes "x"" for every quoted include of a file in `folder`
# that is not in the `allowed` folders or `allowed_files`, or that is in the
# `denied` folders. "*" allows every folder.
function(check_folder folder allowed allowed_files denied)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      string(REGEX MATCH "^[^/]*" included_folder "${included}")
      if(NOT included MATCHES "/")
        set(included_folder "${folder}")  # a header beside the file
      elseif(NOT IS_DIRECTORY "${SOURCE_DIR}/${included_folder}")
        continue()  # a library's header that asks for quotes (Highway's "hwy/...")
      endif()
      if(included_folder IN_LIST denied OR
         (NOT "*" IN_LIST allowed AND NOT included_folder IN_LIST allowed AND
          NOT included IN_LIST allowed_files))
        list(APPEND violations "${name} includes \"${included}\"")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS program_folders)
  check_folder(${folder} "${program_folders}" "machine/platform.h" "")
endforeach()
foreach(folder machine media)
  check_folder(${folder} "*" "" "${program_folders};host")
endforeach()

if(violations)
  list(JOIN violations "\n  " listed)
  message(FATAL_ERROR "Includes that cross the layers:\n  ${listed}")
endif()
message(STATUS "layers: every include stays within its layer")
