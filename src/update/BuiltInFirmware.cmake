# The firmware image built into kt57_update.
#
# KT57_FIRMWARE_IMAGE names the product's raw 58,368-byte image (addresses 0x0000 .. 0xE3FF); the
# build checks it like a firmware file and stops when it does not pass. Without it, the build
# generates a stand-in of the same layout, which the program only ever sends to an emulated mouse.
#
# Included from src/CMakeLists.txt after kt57_update exists.

include_guard(GLOBAL)

set(KT57_FIRMWARE_IMAGE "" CACHE FILEPATH
    "Raw 58,368-byte firmware image of the mouse; empty = a stand-in for emulated devices only")

add_executable(kt57_firmware_gen
    ${CMAKE_SOURCE_DIR}/src/update/gen/FirmwareImageGen.cpp
    ${CMAKE_SOURCE_DIR}/src/update/FirmwareImage.cpp
    ${CMAKE_SOURCE_DIR}/src/support/AtomicFile.cpp
    ${CMAKE_SOURCE_DIR}/src/support/SystemErrors.cpp)
target_include_directories(kt57_firmware_gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(kt57_firmware_gen PROPERTIES AUTOMOC OFF)

set(kt57_firmware_source ${CMAKE_BINARY_DIR}/generated/update/BuiltInFirmwareData.cpp)
set(kt57_firmware_args)
set(kt57_firmware_deps)
if(KT57_FIRMWARE_IMAGE)
  get_filename_component(kt57_firmware_image "${KT57_FIRMWARE_IMAGE}" ABSOLUTE)
  if(NOT EXISTS "${kt57_firmware_image}")
    message(FATAL_ERROR "KT57_FIRMWARE_IMAGE: ${kt57_firmware_image} does not exist")
  endif()
  set(kt57_firmware_args --image ${kt57_firmware_image})
  set(kt57_firmware_deps ${kt57_firmware_image})
  message(STATUS "Built-in firmware: ${kt57_firmware_image}")
else()
  message(STATUS "Built-in firmware: generated stand-in (sent to emulated devices only)")
endif()

add_custom_command(
  OUTPUT ${kt57_firmware_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/update
  COMMAND kt57_firmware_gen --out ${kt57_firmware_source} ${kt57_firmware_args}
  DEPENDS kt57_firmware_gen ${kt57_firmware_deps}
  COMMENT "Embedding the built-in firmware image"
  VERBATIM)
# A custom target carries the rule, so the include works from any directory of the build.
add_custom_target(kt57_builtin_firmware DEPENDS ${kt57_firmware_source})
add_dependencies(kt57_update kt57_builtin_firmware)
target_sources(kt57_update PRIVATE ${kt57_firmware_source})
set_source_files_properties(${kt57_firmware_source} TARGET_DIRECTORY kt57_update
                            PROPERTIES GENERATED TRUE)
