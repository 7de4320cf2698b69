# Each folder includes only the folders below it: platform/ nothing of ours, model/ platform/,
# files/ model/ and platform/, then ui/, cli/ and python/ on top. The model also stays free of
# Qt. The batch tool's library links no interface: only its executable (cli/main.cpp) hands it
# the interface's pictures. Run as cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake; fails naming every include that
# reaches up.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# folder;the folders (or "Qt") it must not include
set(rules
  "platform|model files ui cli python Qt"
  "model|files ui cli python Qt"
  "files|ui cli python Qt"
  "ui|cli python"
  "cli|python ui|main.cpp")

set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  set(exempt "")
  list(LENGTH parts count)
  if(count GREATER 2)
    list(GET parts 2 exempt)
  endif()
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.inc")
  foreach(source IN LISTS sources)
    get_filename_component(file_name "${source}" NAME)
    if(file_name STREQUAL exempt)
      continue()
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      foreach(other IN LISTS forbidden)
        if(other STREQUAL "Qt")
          set(pattern "#[ \t]*include[ \t]*<Q")
        else()
          set(pattern "#[ \t]*include[ \t]*[\"<](\\.\\./)*${other}/")
        endif()
        if(line MATCHES "${pattern}")
          file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
          string(STRIP "${line}" line)
          string(APPEND faults "  ${name}: ${line} (${folder}/ must not use ${other})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that reach up a layer:\n${faults}")
endif()
