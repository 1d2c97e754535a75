# The layering check, run by CTest: cmake -DSOURCE_DIR=... -DLINKS_FILE=... -P check_layers.cmake
#
# 1. Every #include "..." of the program's code names a header of its own
#    unit or of a unit the table below allows: includes only point down,
#      platform -> toolkit -> adjust, formats, icon builder, print
#      geometry, assets -> controls -> icon window, print page -> app.
#    tests/, bench/ and tools/ may include anything; nothing may include tools/.
# 2. No core library links Qt or an interface library (LINKS_FILE, written at
#    configure time, holds each core library's whole link closure).
#
# A new folder of code gets a line in each table; a new format folder under
# formats/ is covered by the formats/* lines.

cmake_minimum_required(VERSION 3.25)

# The unit of a path, first match wins: "regex => unit" ("\\1" takes the group).
set(units
  "^toolkit/ => toolkit"
  "^platform/ => platform"
  "^adjust/ => adjust"
  "^formats/gif/reduce/ => formats/gif/reduce"
  "^formats/([^/]+)/ => formats/\\1"
  "^icon/icon_form\\. => icon/window"
  "^icon/ => icon"
  "^print/(quick_report_image|report_pack)\\. => print/page"
  "^print/ => print"
  "^controls/ => controls"
  "^app/export/ => app/export"
  "^app/ => app"
  "^assets/ => assets"
  "^tools/ => tools"
)

# What each unit may include besides itself ("*" matches any text).
set(allowed
  "platform|"
  "toolkit|platform"
  "adjust|platform"
  "formats/registry|platform formats/*"
  "formats/gif|platform formats/gif/reduce"
  "formats/gif/reduce|platform formats/gif"
  "formats/*|platform formats/raster_io"
  "icon|platform"
  "print|platform"
  "assets|platform"
  "controls|platform toolkit adjust formats/* icon print assets"
  "icon/window|platform toolkit adjust formats/* icon assets controls"
  "print/page|platform toolkit adjust formats/* print assets controls"
  "app/export|platform adjust formats/* icon"
  "app|platform toolkit adjust formats/* icon print assets controls icon/window print/page app/export"
)
set(skipped_folders tests bench tools cmake)

function(unit_of path out)
  foreach(rule IN LISTS units)
    string(FIND "${rule}" " => " arrow)
    string(SUBSTRING "${rule}" 0 ${arrow} regex)
    math(EXPR start "${arrow} + 4")
    string(SUBSTRING "${rule}" ${start} -1 replacement)
    if(path MATCHES "${regex}")
      string(REGEX REPLACE "${regex}.*" "${replacement}" unit "${path}")
      set(${out} "${unit}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(glob_to_regex pattern out)
  string(REGEX REPLACE "([.+?^$()])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" ".*" regex "${regex}")
  set(${out} "^${regex}$" PARENT_SCOPE)
endfunction()

# The allowed list of a unit: the first table line whose pattern matches it.
function(allowed_for unit out)
  foreach(rule IN LISTS allowed)
    string(FIND "${rule}" "|" bar)
    string(SUBSTRING "${rule}" 0 ${bar} pattern)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${rule}" ${start} -1 targets)
    glob_to_regex("${pattern}" regex)
    if(unit MATCHES "${regex}")
      string(REPLACE " " ";" targets "${targets}")
      set(${out} "${targets}" PARENT_SCOPE)
      set(${out}_FOUND TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out}_FOUND FALSE PARENT_SCOPE)
endfunction()

set(failures "")
file(GLOB top RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES true ${SOURCE_DIR}/*)
set(files "")
foreach(folder IN LISTS top)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder} OR folder MATCHES "^(\\.|build)" OR folder IN_LIST skipped_folders)
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.inc)
  list(APPEND files ${found})
endforeach()
list(LENGTH files count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} source files found under ${SOURCE_DIR}: the check would prove nothing")
endif()

foreach(file IN LISTS files)
  unit_of("${file}" from)
  if(from STREQUAL "")
    list(APPEND failures "${file}: its folder has no line in the table of units (cmake/check_layers.cmake)")
    continue()
  endif()
  allowed_for("${from}" may)
  if(NOT may_FOUND)
    list(APPEND failures "${file}: unit ${from} has no line in the table of allowed includes")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT EXISTS ${SOURCE_DIR}/${header})
      continue() # a header beside the file or of a library, not one of ours by path
    endif()
    unit_of("${header}" to)
    if(to STREQUAL from)
      continue()
    endif()
    set(ok FALSE)
    foreach(pattern IN LISTS may)
      glob_to_regex("${pattern}" regex)
      if(NOT to STREQUAL "" AND to MATCHES "${regex}")
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND failures "${file} (${from}) includes ${header} (${to}), which is not below it")
    endif()
  endforeach()
endforeach()

# The core's link closure: no Qt, no interface library.
if(NOT EXISTS "${LINKS_FILE}")
  list(APPEND failures "${LINKS_FILE} is missing: configure the build again")
else()
  file(STRINGS "${LINKS_FILE}" links)
  list(LENGTH links count)
  if(count LESS 5)
    list(APPEND failures "${LINKS_FILE} names only ${count} core libraries")
  endif()
  foreach(line IN LISTS links)
    string(FIND "${line}" ": " colon)
    string(SUBSTRING "${line}" 0 ${colon} library)
    math(EXPR start "${colon} + 2")
    string(SUBSTRING "${line}" ${start} -1 closure)
    string(REPLACE " " ";" closure "${closure}")
    foreach(item IN LISTS closure)
      if(item MATCHES "^Qt[0-9]*::|^Qt[0-9]*[A-Z]|libQt|_ui$")
        list(APPEND failures "core library ${library} links ${item}")
      endif()
    endforeach()
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "layering broken:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files checked: every include points down and the core links no Qt")
