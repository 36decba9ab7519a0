# Shared build rules: warnings, sanitizers, glob-based libraries and tests.

set(TARNWICK_ALL_LIBRARIES "" CACHE INTERNAL "")

# The layers whose folders may still be empty. Any other tarnwick_* library that a library,
# kit or test names must exist, so a misspelt or removed layer fails here, not at link time
# or, worse, by quietly linking less.
set(TARNWICK_LAYERS_TO_COME)

function(tarnwick_require_layer lib who)
  if(NOT lib IN_LIST TARNWICK_LAYERS_TO_COME)
    message(FATAL_ERROR "${who} names the library ${lib}, which does not exist. "
      "Add its sources, correct the name, or list it in TARNWICK_LAYERS_TO_COME.")
  endif()
endfunction()

# The libraries of ARGN that exist, in order; a missing tarnwick_* library is checked
# against the layers still to come and left out.
function(tarnwick_present_libs out who)
  set(libs "")
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^tarnwick_" AND NOT TARGET ${lib})
      tarnwick_require_layer(${lib} "${who}")
      continue()
    endif()
    list(APPEND libs ${lib})
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

function(tarnwick_compile_options target)
  # Warnings are errors in the project's own code, so that none creeps back in unseen;
  # third-party headers come in as system headers and stay quiet.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Werror)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  if(TARNWICK_FUZZ)
    # Everything the fuzz targets link is instrumented, so libFuzzer sees its coverage.
    # As in the test build, undefined behaviour stops the program, so libFuzzer sees it as a crash.
    # The function-type check is left out: clang 14 cannot assemble its prologue data in
    # the split parts of a coroutine ("Cannot represent a difference across sections").
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=undefined -fno-sanitize=function -fno-omit-frame-pointer)
  endif()
  if(TARNWICK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined -fno-sanitize=vptr)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

function(_tarnwick_collect out)
  set(files "")
  # "dir/**" takes the whole tree below dir; "dir" only the folder itself.
  foreach(dir IN LISTS ARGN)
    if(dir MATCHES "/\\*\\*$")
      string(REGEX REPLACE "/\\*\\*$" "" root "${dir}")
      file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${root}/*.cpp" "${CMAKE_SOURCE_DIR}/${root}/*.h" "${CMAKE_SOURCE_DIR}/${root}/*.qrc")
    else()
      file(GLOB found CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h" "${CMAKE_SOURCE_DIR}/${dir}/*.qrc")
    endif()
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A library made of the sources in DIRS. It exists only once a .cpp file is there,
# so the layers can arrive one at a time.
function(tarnwick_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  _tarnwick_collect(files ${ARG_DIRS})
  list(FILTER files INCLUDE REGEX "\\.(cpp|h|qrc)$")
  set(cpp ${files})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    return()
  endif()
  tarnwick_present_libs(libs "The library ${name}" ${ARG_LIBS})
  add_library(${name} STATIC ${files})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${libs})
  target_precompile_headers(${name} PRIVATE <QString> <QList> <QHash> <optional> <memory> <vector> <functional>)
  tarnwick_compile_options(${name})
  set(TARNWICK_ALL_LIBRARIES ${TARNWICK_ALL_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# The application: everything in DIRS but main.cpp becomes the library tarnwick_app
# (so its windows can be tested), main.cpp the executable.
function(tarnwick_app name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(main "${CMAKE_SOURCE_DIR}/app/main.cpp")
  _tarnwick_collect(files ${ARG_DIRS})
  list(REMOVE_ITEM files "${main}")
  set(cpp ${files})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  tarnwick_present_libs(libs "The application" ${ARG_LIBS})
  if(cpp)
    add_library(tarnwick_app STATIC ${files})
    target_include_directories(tarnwick_app PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(tarnwick_app PUBLIC ${libs})
    tarnwick_compile_options(tarnwick_app)
    set(TARNWICK_ALL_LIBRARIES ${TARNWICK_ALL_LIBRARIES} tarnwick_app CACHE INTERNAL "")
    set(libs tarnwick_app)
  endif()
  if(EXISTS "${main}")
    add_executable(${name} "${main}")
    target_link_libraries(${name} PRIVATE ${libs})
    tarnwick_compile_options(${name})
  endif()
endfunction()
