# Wayland desktops (Linux): the watchers of the program in front for Sway/i3 IPC, Hyprland, the
# wlroots toplevel list and the KWin/GNOME Shell bridges over D-Bus, the virtual-keyboard typer,
# and the choice among them (and the X11 ones) from the session. Core code: no Qt; D-Bus through
# sd-bus (libsystemd), so the watcher needs no Qt event loop of its own.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(WAYLAND_XKB REQUIRED IMPORTED_TARGET xkbcommon)
# KWin's fake-input protocol, from Debian's plasma-wayland-protocols.
find_file(KT57_KWIN_FAKE_INPUT_XML fake-input.xml PATHS /usr/share/plasma-wayland-protocols
          PATH_SUFFIXES plasma-wayland-protocols REQUIRED)
find_program(KT57_WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_get_variable(kt57_protocols_dir wayland-protocols pkgdatadir)
# Seen by the tests' folder too.
set(KT57_WAYLAND_PROTOCOLS_DIR ${kt57_protocols_dir} CACHE INTERNAL "")
set(KT57_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/generated/wayland CACHE INTERNAL "")
file(MAKE_DIRECTORY ${KT57_WAYLAND_GENERATED})

# kt57_wayland_protocol(XML OUT_SOURCES): the client header and glue code of one protocol.
function(kt57_wayland_protocol xml out)
  get_filename_component(base ${xml} NAME_WE)
  set(header ${KT57_WAYLAND_GENERATED}/${base}-client-protocol.h)
  set(code ${KT57_WAYLAND_GENERATED}/${base}-protocol.c)
  add_custom_command(OUTPUT ${header}
    COMMAND ${KT57_WAYLAND_SCANNER} client-header ${xml} ${header} DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code}
    COMMAND ${KT57_WAYLAND_SCANNER} private-code ${xml} ${code} DEPENDS ${xml} VERBATIM)
  set(${out} ${${out}} ${header} ${code} PARENT_SCOPE)
endfunction()

set(kt57_wayland_protocols)
kt57_wayland_protocol(${CMAKE_SOURCE_DIR}/src/platform/os/wayland/protocols/virtual-keyboard-unstable-v1.xml
                      kt57_wayland_protocols)
kt57_wayland_protocol(
  ${CMAKE_SOURCE_DIR}/src/platform/os/wayland/protocols/wlr-foreign-toplevel-management-unstable-v1.xml
  kt57_wayland_protocols)

kt57_wayland_protocol(${KT57_KWIN_FAKE_INPUT_XML} kt57_wayland_protocols)

kt57_core_library(kt57_wayland DIRS src/platform/os/wayland
  DEPS kt57_platform PkgConfig::WAYLAND_CLIENT PkgConfig::SYSTEMD PkgConfig::WAYLAND_XKB)
target_sources(kt57_wayland PRIVATE ${kt57_wayland_protocols})
target_include_directories(kt57_wayland PUBLIC ${KT57_WAYLAND_GENERATED})

# The KWin script and the GNOME Shell extension live in packaging/wayland/ and are built into the
# program, which writes them out where the desktop loads them from.
set(kt57_bridge_files
  kwin/main.js
  gnome-shell/metadata.json
  gnome-shell/extension.js
  gnome-shell/bridge.js
  gnome-shell/legacy/extension.js)
set(kt57_bridge_header ${KT57_WAYLAND_GENERATED}/DesktopBridgeFiles.h)
set(kt57_bridge_text "// Generated from packaging/wayland/ at configure time.\n#pragma once\n")
string(APPEND kt57_bridge_text "namespace kt57::platform::bridge_files {\n")
foreach(f IN LISTS kt57_bridge_files)
  set(path ${CMAKE_SOURCE_DIR}/packaging/wayland/${f})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} content)
  string(MAKE_C_IDENTIFIER ${f} id)
  string(APPEND kt57_bridge_text "inline constexpr const char* k_${id} = R\"kt57bridge(${content})kt57bridge\";\n")
endforeach()
# GNOME Shell 43 and 44 load the older module format: the same bridge without "export" (a
# module's "var"s are what it exports there), the same metadata for those versions.
file(READ ${CMAKE_SOURCE_DIR}/packaging/wayland/gnome-shell/bridge.js legacy_bridge)
string(REPLACE "export const " "var " legacy_bridge "${legacy_bridge}")
string(REPLACE "export class ForegroundBridge" "var ForegroundBridge = class ForegroundBridge"
       legacy_bridge "${legacy_bridge}")
string(FIND "${legacy_bridge}" "export " legacy_left)
if(NOT legacy_left EQUAL -1)
  message(FATAL_ERROR "packaging/wayland/gnome-shell/bridge.js: an export the older format cannot take")
endif()
file(READ ${CMAKE_SOURCE_DIR}/packaging/wayland/gnome-shell/metadata.json legacy_metadata)
string(REPLACE "\"shell-version\": [\"45\", \"46\", \"47\", \"48\"]"
       "\"shell-version\": [\"43\", \"44\"]" legacy_metadata_out "${legacy_metadata}")
if(legacy_metadata_out STREQUAL legacy_metadata)
  message(FATAL_ERROR "packaging/wayland/gnome-shell/metadata.json: the shell versions are not the expected ones")
endif()
set(legacy_metadata "${legacy_metadata_out}")
string(APPEND kt57_bridge_text
  "inline constexpr const char* k_gnome_shell_legacy_bridge_js = R\"kt57bridge(${legacy_bridge})kt57bridge\";\n"
  "inline constexpr const char* k_gnome_shell_legacy_metadata_json = R\"kt57bridge(${legacy_metadata})kt57bridge\";\n")
string(APPEND kt57_bridge_text "}  // namespace kt57::platform::bridge_files\n")
file(CONFIGURE OUTPUT ${kt57_bridge_header} CONTENT "${kt57_bridge_text}" @ONLY)
