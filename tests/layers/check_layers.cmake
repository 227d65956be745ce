# Which folder may include which, checked over every source file of the tree
# against the table below (CONTRIBUTING.md draws it). A file is held to the
# row of the deepest folder it lies in; a folder of code without a row fails,
# so a new folder must say where it stands. A row's own folder and all below
# it are always allowed; a quoted include whose first part is no folder here
# is a library's (Highway's "hwy/...") and is not looked at.
#
# Run as: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
#   -DPLANT=<file>=<include>  checks as if <file> also had that include (the
#                             tests plant crossings so to see them caught).
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: give -DSOURCE_DIR=<repository>")
endif()

# folder       may include (a folder with everything below it, or one file); * is everything
set(layers
  # The program, one way from the bottom: the shared types and the PC
  # services contract; the services on the platform API (the program's one
  # way to the PC); the map loader; the renderer; the wide walk and the
  # choice of walk over the renderer; the frame on top, which sees the PC
  # only through the contract.
  "program/base"
  "program/pc          program/base machine/platform.h"
  "program/maps        program/base"
  "program/render      program/base"
  "program/render_wide program/render program/base"
  "program/frame       program/render_wide program/render program/maps program/base"
  # The emulated PC, the file formats and the generator stand on their own.
  "machine"
  "media"
  "media/video media"  # clips, on the formats' atomic files and palette
  "terrain"
  # The smooth view's renderer stands on its own: maps, palette and camera come in.
  "smooth"
  # The generator's maps as a pair of files, and the built-in terrain packed
  # in the layout the program's loader unpacks.
  "builtin_terrain terrain media program/maps/builtin_data.h"
  # flyover-maps: the preview draws as the program does (its renderer, the
  # walk in use) and shows colours as the DAC does (its expansion is the
  # machine's).
  "tools       terrain builtin_terrain media program/maps program/render program/render_wide machine/machine.h"
  # The hosts run the program on the machine: its entry and view-state read.
  # Their rooms stand one on another, each including only those below: what
  # they all share; the keyboard and the screen; the session (its
  # screenshots at the screen's scale); the recorders (the key script's own
  # format, the screen's picture); the run of every front-end; the window's
  # display; and the window, over all of them and the maps dropped on it,
  # which the map loader's own checks judge. The launcher (host/main.cpp)
  # picks a front-end and sets the renderer's walk (FLYOVER_WALK).
  "host         machine media smooth program/frame program/render_wide/wide.h"
  "host/base    machine media"
  "host/keys    host/base machine"
  "host/screen  host/base machine media"
  "host/session host/screen host/base machine media program/frame"
  "host/record  host/session host/screen host/base machine media"
  "host/smooth  host/record host/session host/screen host/base machine media program/frame smooth"
  "host/run     host/smooth host/record host/session host/screen host/base machine media program/frame"
  "host/display host/screen host/base machine media"
  # The window's settings file: typed as the options are (the picture's
  # shape, the view, F10's formats), written whole through media's atomic files.
  "host/settings host/smooth host/record host/screen host/base machine media"
  "host/drops   media program/maps/bitmap.h"
  "host/window  host/settings host/run host/smooth host/record host/session host/display host/keys host/screen host/drops host/base machine media"
  # The page: the hosts' run, the loader's own check of a map the page
  # offers, the built-in terrain (unpacked, or generated at start).
  "web         host machine media smooth program/frame program/maps program/render_wide terrain builtin_terrain"
  "web/bench   program/render program/render_wide terrain"
  # What tests, times or fuzzes the code may look at all of it.
  "tests       *"
  "bench       *"
  "fuzz        *")

set(row_folders "")
foreach(row IN LISTS layers)
  string(REGEX MATCHALL "[^ ]+" words "${row}")
  list(POP_FRONT words folder)
  list(APPEND row_folders "${folder}")
  set("allowed_${folder}" "${words}")
endforeach()

# Whether `path` is `folder` or lies below it.
function(within path folder out)
  string(FIND "${path}/" "${folder}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The row that holds `dir` (a folder relative to the tree): the deepest
# row folder that is `dir` or above it; empty when there is none.
function(row_of dir out)
  set(best "")
  foreach(folder IN LISTS row_folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    within("${dir}" "${folder}" inside)
    if(inside AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Whether `row` lets its files include `included` (a path from the tree).
function(allows row included out)
  get_filename_component(included_dir "${included}" DIRECTORY)
  within("${included_dir}" "${row}" ok)  # the row's own folder, and below it
  foreach(entry IN LISTS "allowed_${row}")
    within("${included_dir}" "${entry}" inside)
    if(entry STREQUAL "*" OR included STREQUAL entry OR inside)
      set(ok TRUE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.c")
list(FILTER sources EXCLUDE REGEX "(^|/)(build|node_modules)/|^\\.")

set(planted_file "")
if(PLANT)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${PLANT}")
  if(NOT matched)
    message(FATAL_ERROR "check_layers: PLANT=${PLANT}: give <file>=<include>")
  endif()
  set(planted_file "${CMAKE_MATCH_1}")
  set(planted_include "${CMAKE_MATCH_2}")
  if(NOT planted_file IN_LIST sources)
    message(FATAL_ERROR "check_layers: PLANT=${PLANT}: no source ${planted_file} in ${SOURCE_DIR}")
  endif()
endif()

set(violations "")
set(rowless "")
foreach(name IN LISTS sources)
  get_filename_component(dir "${name}" DIRECTORY)
  row_of("${dir}" row)
  if(NOT row)
    if(NOT dir IN_LIST rowless)
      list(APPEND rowless "${dir}")
    endif()
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${name}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(includes "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    list(APPEND includes "${included}")
  endforeach()
  if(name STREQUAL planted_file)
    list(APPEND includes "${planted_include}")
  endif()
  foreach(included IN LISTS includes)
    if(NOT included MATCHES "/")
      continue()  # a header beside the file
    endif()
    string(REGEX MATCH "^[^/]*" top "${included}")
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${top}")
      continue()  # a library's header that asks for quotes
    endif()
    allows("${row}" "${included}" ok)
    if(NOT ok)
      list(JOIN "allowed_${row}" " " may)
      if(NOT may)
        set(may "nothing of the others")
      endif()
      list(APPEND violations "${name} includes \"${included}\" (${row}/ may include: ${may})")
    endif()
  endforeach()
endforeach()

if(rowless)
  list(JOIN rowless ", " listed)
  message(FATAL_ERROR "Folders of code without a row in tests/layers/check_layers.cmake: ${listed}")
endif()
if(violations)
  list(JOIN violations "\n  " listed)
  message(FATAL_ERROR "Includes that cross the layers:\n  ${listed}")
endif()
message(STATUS "layers: every include stays within its layer")
