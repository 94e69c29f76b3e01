# Helpers that keep the layer rules in one place.
#
# kt57_core_library(NAME DIRS dir... [DEPS target...]) builds a static library from every .cpp in
# the given source folders (not recursive). Core libraries never link Qt; on top of that the
# configure step scans their sources and stops with an error when one of them includes a Qt header.

function(kt57_check_no_qt target)
  foreach(src IN LISTS ARGN)
    file(STRINGS "${src}" qt_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]+|Qt[A-Za-z]*/)")
    if(qt_lines)
      message(FATAL_ERROR "${target}: core source ${src} includes Qt (${qt_lines}); core code links no Qt")
    endif()
  endforeach()
endfunction()

function(kt57_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(kt57_core_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  kt57_collect(sources ${ARG_DIRS})
  kt57_check_no_qt(${name} ${sources})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A layer that has only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  # A Qt target linked here by mistake would pull Qt's include paths into core code.
  get_target_property(libs ${name} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^Qt6?::")
      message(FATAL_ERROR "${name} is a core library and must not link ${lib}")
    endif()
  endforeach()
endfunction()

function(kt57_gui_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  kt57_collect(sources ${ARG_DIRS})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# kt57_test(NAME DIRS dir... DEPS target... [QT]) makes one GoogleTest executable of a test folder.
function(kt57_test name)
  cmake_parse_arguments(ARG "QT" "" "DIRS;DEPS" ${ARGN})
  kt57_collect(sources ${ARG_DIRS})
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_QT)
    kt57_check_no_qt(${name} ${sources})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest)
  if(NOT ARG_QT)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  target_compile_definitions(${name} PRIVATE
    KT57_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    KT57_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
