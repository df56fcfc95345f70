# How the programs, their private libraries and their resource folders are laid out, in the
# build tree and under an install prefix:
#
#   <prefix>/bin/<program>                 every program side by side (the recorder starts the
#                                          guide from its own folder, and an `ffmpeg` placed
#                                          there wins over the one on PATH)
#   <prefix>/lib/<multiarch>/capvane/lib<name>.so
#                                          the shared libraries, private to our programs
#   <prefix>/share/capvane/<folder>        the skins and pictures
#
# In the build tree the programs are in build/bin with their resource folders beside them (and
# the libraries in build/lib, through the build RUNPATH). platform/Paths finds both layouts from
# the program's own location, so these folder names are fixed here rather than taken from
# GNUInstallDirs.
#
# The shared libraries have generic names ("libnetwork.so"), no stable interface and no installed
# headers: they stay out of the system's library path, in their own folder found through the
# programs' RUNPATH ($ORIGIN-relative, so any prefix works). That folder is the one Debian keeps
# for a package's private, architecture-dependent libraries; being outside the loader's default
# path, it needs no ldconfig run when the package is installed or removed.

set(CAPVANE_BIN_DIR bin)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(CAPVANE_LIB_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/capvane)
else()
  set(CAPVANE_LIB_DIR lib/capvane)
endif()
set(CAPVANE_DATA_DIR share/capvane)

# The reverse-DNS name of the desktop entry, icon and AppStream metadata.
set(CAPVANE_APP_ID com.capvane.Capvane)

# The texts of every program's version block.
set(CAPVANE_PRODUCT "Quillo录屏软件")
set(CAPVANE_COMPANY "Capvane")
set(CAPVANE_COPYRIGHT "Copyright (C) 2026 Capvane")

# The four numbers of the version block ("1.0.0" -> "1.0.0.0"); the package has the same version.
string(REPLACE "." ";" capvane_version_parts "${PROJECT_VERSION}.0.0.0.0")
list(SUBLIST capvane_version_parts 0 4 capvane_version_parts)
list(JOIN capvane_version_parts "." CAPVANE_VERSION)

find_program(HELP2MAN_PROGRAM help2man REQUIRED)

# A program of ours: its version block, its install rule and its manual page (made by help2man
# from its --help and --version).
#   capvane_program(<target> SUMMARY "one line for the manual page's NAME")
function(capvane_program target)
  cmake_parse_arguments(P "" "SUMMARY" "" ${ARGN})
  capvane_version_block(${target} VERSION ${CAPVANE_VERSION} PRODUCT "${CAPVANE_PRODUCT}"
    COMPANY "${CAPVANE_COMPANY}" COPYRIGHT "${CAPVANE_COPYRIGHT}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CAPVANE_LIB_DIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CAPVANE_BIN_DIR})
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${HELP2MAN_PROGRAM} --no-info --section=1 --name=${P_SUMMARY}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_manual ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION share/man/man1)
endfunction()

# A shared library of ours, installed into the private library folder.
function(capvane_private_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CAPVANE_LIB_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# A read-only resource folder (skins, pictures): copied beside the programs in the build tree
# whenever a file in it changes, installed into <prefix>/share/capvane/<name>. `users` are the
# targets that need the copy in place before they run.
#   capvane_resource_folder(<source folder> [USERS <target>...])
function(capvane_resource_folder source)
  cmake_parse_arguments(R "" "" "USERS" ${ARGN})
  get_filename_component(name ${source} NAME)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/*)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${source} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files}
    COMMENT "Copying ${name} beside the programs"
    VERBATIM)
  add_custom_target(resources_${name} ALL DEPENDS ${stamp})
  foreach(user IN LISTS R_USERS)
    add_dependencies(${user} resources_${name})
  endforeach()
  install(DIRECTORY ${source}/ DESTINATION ${CAPVANE_DATA_DIR}/${name})
endfunction()
