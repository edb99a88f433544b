# Fails when a source file includes a header of a layer above its own.
#
# The layer order is the order of the vt_layer() lines in CMakeLists.txt
# (each layer links only those before it). A file may include headers of its
# own layer and of the layers below it; the program's entry point
# (src/main.cpp) stands above every layer; mkbbs (src/tools) sees the
# platform and the store only, as it links.
#   cmake -DSOURCE_DIR=<tree> -P tests/layers/check_includes.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

file(STRINGS ${SOURCE_DIR}/CMakeLists.txt layer_lines REGEX "^vt_layer\\(vt_[a-z]+ +[a-z]+")
set(order "")
foreach(line IN LISTS layer_lines)
  string(REGEX REPLACE "^vt_layer\\(vt_[a-z]+ +([a-z]+).*" "\\1" dir "${line}")
  list(APPEND order ${dir})
endforeach()
list(LENGTH order layer_count)
if(layer_count LESS 2)
  message(FATAL_ERROR "no layer order found in CMakeLists.txt")
endif()

set(problems "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
foreach(src IN LISTS sources)
  string(REGEX MATCH "^[^/]+" dir "${src}")
  if(src STREQUAL "main.cpp")
    set(own ${layer_count})
  elseif(dir STREQUAL "tools")
    list(FIND order store own)
  else()
    list(FIND order ${dir} own)
    if(own EQUAL -1)
      string(APPEND problems "\n  src/${src}: its folder is no layer of CMakeLists.txt")
      continue()
    endif()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(inc IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${inc}")
    string(REGEX MATCH "^[^/]+" hdir "${header}")
    if(hdir STREQUAL header)
      continue()  # a header beside the file, in its own layer
    endif()
    list(FIND order ${hdir} target)
    if(target EQUAL -1)
      string(APPEND problems "\n  src/${src}: includes \"${header}\", which is in no layer")
    elseif(target GREATER own)
      string(APPEND problems "\n  src/${src}: includes \"${header}\" of a higher layer")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "includes must only go down (${order}):${problems}")
endif()
message(STATUS "includes only go down in ${layer_count} layers: ${order}")
