# Helpers that keep the layer rules in one place.
#
# kt57_core_library(NAME DIRS dir... [DEPS target...]) builds a static library from every .cpp in
# the given source folders (not recursive). Core libraries never link Qt; on top of that the
# configure step scans their sources and stops with an error when one of them includes a Qt header.
#
# Every library made here is a layer. A layer's sources may include the headers of its own folders
# and of the layers it declares in DEPS (and, through those, the layers they declare); once all
# targets exist, the configure step reads every layer's #include "folder/..." lines and stops at an
# include of any other layer. A header belongs to the layer whose folder is the longest prefix of
# its path (src/mouse/pages is a layer of its own inside src/mouse).

include_guard(GLOBAL)

function(kt57_check_no_qt target)
  foreach(src IN LISTS ARGN)
    file(STRINGS "${src}" qt_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]+|Qt[A-Za-z]*/)")
    if(qt_lines)
      message(FATAL_ERROR "${target}: core source ${src} includes Qt (${qt_lines}); core code links no Qt")
    endif()
  endforeach()
endfunction()

function(kt57_layer_key out dir)
  string(MAKE_C_IDENTIFIER "${dir}" key)
  set(${out} KT57_LAYER_OF_${key} PARENT_SCOPE)
endfunction()

function(kt57_register_layer name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;SOURCES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KT57_LAYERS ${name})
  set(layer_deps)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^kt57_")
      list(APPEND layer_deps ${dep})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY KT57_LAYER_DEPS_${name} ${layer_deps})
  set_property(GLOBAL PROPERTY KT57_LAYER_SOURCES_${name} ${ARG_SOURCES})
  foreach(dir IN LISTS ARG_DIRS)
    string(REGEX REPLACE "^src/" "" dir "${dir}")
    kt57_layer_key(key "${dir}")
    set_property(GLOBAL PROPERTY ${key} ${name})
  endforeach()
endfunction()

# The layer owning the header folder `dir` (relative to src/): the longest registered prefix.
function(kt57_layer_of out dir)
  set(probe "${dir}")
  while(probe)
    kt57_layer_key(key "${probe}")
    get_property(owner GLOBAL PROPERTY ${key})
    if(owner)
      set(${out} ${owner} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(probe "${probe}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(kt57_check_layers)
  get_property(layers GLOBAL PROPERTY KT57_LAYERS)
  foreach(layer IN LISTS layers)
    # The layer and everything it declares, directly or through a declared layer.
    set(allowed ${layer})
    set(queue ${layer})
    while(queue)
      list(POP_FRONT queue current)
      get_property(deps GLOBAL PROPERTY KT57_LAYER_DEPS_${current})
      foreach(dep IN LISTS deps)
        if(NOT dep IN_LIST allowed)
          list(APPEND allowed ${dep})
          list(APPEND queue ${dep})
        endif()
      endforeach()
    endwhile()
    get_property(sources GLOBAL PROPERTY KT57_LAYER_SOURCES_${layer})
    foreach(src IN LISTS sources)
      file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/[^\"]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
        string(REGEX MATCH "^[^/]+" top "${header}")
        if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/src/${top}")
          continue()  # not one of ours
        endif()
        get_filename_component(dir "${header}" DIRECTORY)
        kt57_layer_of(owner "${dir}")
        if(NOT owner)
          message(SEND_ERROR "${layer}: ${src} includes \"${header}\", which belongs to no layer of this build")
        elseif(NOT owner IN_LIST allowed)
          message(SEND_ERROR "${layer}: ${src} includes \"${header}\" of ${owner}, a layer "
                              "${layer} does not declare (add it to DEPS, or move the code down a layer)")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Runs when the top-level CMakeLists.txt is done, after every layer exists.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kt57_check_layers)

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
  kt57_register_layer(${name} DIRS ${ARG_DIRS} DEPS ${ARG_DEPS} SOURCES ${sources})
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
  kt57_register_layer(${name} DIRS ${ARG_DIRS} DEPS ${ARG_DEPS} SOURCES ${sources})
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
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
  else()
    # Qt tests share one main() unless their folder brings its own.
    set(own_main ${sources})
    list(FILTER own_main INCLUDE REGEX "/main\\.cpp$")
    if(NOT own_main)
      list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/common/QtTestMain.cpp)
    endif()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kt57_test_support GTest::gmock GTest::gtest)
  if(NOT ARG_QT)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  target_compile_definitions(${name} PRIVATE
    KT57_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    KT57_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # Listing the tests would run each test program through the emulator at build time, where a
    # program that hangs on its way out (Wine does, now and then) fails the build; the sources
    # name the tests as well. Under Wine each test is judged by its own report (the runner of
    # the toolchain file); a name whose test is compiled out of this build is skipped, not passed.
    # The slowest tests (the fault sweep's firmware updates, the model oracle) take 30 to 50 s
    # under Wine on an idle machine and about three times that on two busy cores: the bound
    # leaves room for that, so that only a test that hangs runs out of time.
    if(KT57_WINE_TEST_RUNNER)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KT57_WINE_TEST_RUNNER}")
    endif()
    gtest_add_tests(TARGET ${name} SOURCES ${sources} TEST_LIST ${name}_tests)
    set_tests_properties(${${name}_tests} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
    # The tests that change the desktop's pointer settings share them in the Wine prefix: one at
    # a time, so that none reads back another's values.
    foreach(test IN LISTS ${name}_tests)
      if(test MATCHES "PointerSettings")
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK wine_pointer_settings)
      endif()
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
