# Install rules of the tool set, after every folder has defined its targets.
# Layout after GNUInstallDirs: libraries in LIBDIR, programs in BINDIR,
# private programs (run by ours, not typed) in LIBEXECDIR/vbx,
# headers in INCLUDEDIR (flat, as the programs include them), the example
# boards in DATADIR/vbx/boards (where vbxsim looks for them), manual pages in
# MANDIR/man1, CMake package files in LIBDIR/cmake/vbx and pkg-config files
# in LIBDIR/pkgconfig. A target that some folder does not define (yet, or
# because the board's own copy is used) is left out.
# The board's libraries for the guest of a virtual board (a QEMU guest of
# vbxsim serve) have the sonames of the board's own and of the stand-ins:
# they go to a folder of their own, which the guest's programs get through
# LD_LIBRARY_PATH, never to a folder the loader searches by itself.
set(VBX_INSTALL_VIRTUAL_BOARD_DIR ${CMAKE_INSTALL_LIBDIR}/vbx/virtual)

include(CMakePackageConfigHelpers)

# Five parts, each a Debian package (cmake/package.cmake): "tools", the
# programs and our own libraries, all a board needs; "simulator", vbxsim,
# its library, the stand-ins of the outside libraries and the example
# boards; "dev", the headers, link names, CMake and pkg-config files of our
# libraries, which a board can use without the simulator; "simulator_dev",
# the same for the simulator's library and the stand-ins; "virtual_board",
# the board's libraries for a QEMU guest of a virtual board.

# Installed programs and libraries find ours beside or above them, wherever
# the tree is unpacked. Nothing points into the stand-ins' folder or the
# virtual board's: on a board the programs find the board's own libraries
# of those names.
file(RELATIVE_PATH vbx_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH vbx_stand_in_to_lib ${CMAKE_INSTALL_PREFIX}/${VBX_INSTALL_STAND_IN_DIR}
     ${CMAKE_INSTALL_FULL_LIBDIR})
string(REGEX REPLACE "/$" "" vbx_stand_in_to_lib "${vbx_stand_in_to_lib}")
file(RELATIVE_PATH vbx_virtual_board_to_lib ${CMAKE_INSTALL_PREFIX}/${VBX_INSTALL_VIRTUAL_BOARD_DIR}
     ${CMAKE_INSTALL_FULL_LIBDIR})
string(REGEX REPLACE "/$" "" vbx_virtual_board_to_lib "${vbx_virtual_board_to_lib}")
# Two stand-ins go to both folders with one run path.
if(NOT vbx_virtual_board_to_lib STREQUAL vbx_stand_in_to_lib)
  message(FATAL_ERROR "${VBX_INSTALL_VIRTUAL_BOARD_DIR} and ${VBX_INSTALL_STAND_IN_DIR} must lie as deep")
endif()
set(vbx_program_rpath "$ORIGIN/${vbx_bin_to_lib}")

# The targets of one list that exist and are built here (not the board's own
# copies, which are imported).
function(vbx_built_targets out)
  set(found "")
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      get_target_property(imported ${t} IMPORTED)
      if(NOT imported)
        list(APPEND found ${t})
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

vbx_built_targets(vbx_own_libraries vbx_error QXDebug io_vbx vbx_time_stamp)
vbx_built_targets(vbx_stand_ins vme_vbx kbdquery pbuf_vbx)
vbx_built_targets(vbx_tool_programs
  busprobe pbuf_vbx_bpa_test vme_vbx_interrupt_loop vbxsnapshot vbxpeek vbxdecode)
# Every library that find_package(vbx) and pkg-config offer.
set(vbx_install_libraries ${vbx_own_libraries} ${vbx_stand_ins} vbxsim_preload)

foreach(t IN LISTS vbx_own_libraries vbxsim_preload)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()
foreach(t IN LISTS vbx_stand_ins)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/${vbx_stand_in_to_lib}")
endforeach()
# The board's own libraries (VBX_USE_BOARD_LIBRARIES) stay where they are:
# their folders join the run path unless the loader searches them anyway.
foreach(t IN LISTS vbx_tool_programs)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "${vbx_program_rpath}"
    INSTALL_RPATH_USE_LINK_PATH ${VBX_USE_BOARD_LIBRARIES})
endforeach()
# vbxdecode's front needs no library of ours; its board program is private,
# in VBX_INSTALL_PRIVATE_DIR, where the front looks for it.
if(TARGET vbxdecode_board)
  set_target_properties(vbxdecode PROPERTIES INSTALL_RPATH "" INSTALL_RPATH_USE_LINK_PATH OFF)
  file(RELATIVE_PATH vbx_private_to_lib ${CMAKE_INSTALL_PREFIX}/${VBX_INSTALL_PRIVATE_DIR}
       ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(vbxdecode_board PROPERTIES INSTALL_RPATH "$ORIGIN/${vbx_private_to_lib}"
    INSTALL_RPATH_USE_LINK_PATH ${VBX_USE_BOARD_LIBRARIES})
  install(TARGETS vbxdecode_board RUNTIME DESTINATION ${VBX_INSTALL_PRIVATE_DIR} COMPONENT tools)
endif()
set_target_properties(vbxsim PROPERTIES INSTALL_RPATH "${vbx_program_rpath}")
set_target_properties(vbxsim_preload PROPERTIES EXPORT_NAME vbxsim)

install(TARGETS ${vbx_own_libraries} EXPORT vbxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tools NAMELINK_COMPONENT dev)
install(TARGETS ${vbx_tool_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# The stand-ins are no exported targets: vbxConfig.cmake names them by
# their folder (see there why).
if(vbx_stand_ins)
  install(TARGETS ${vbx_stand_ins}
    LIBRARY DESTINATION ${VBX_INSTALL_STAND_IN_DIR} COMPONENT simulator NAMELINK_COMPONENT simulator_dev)
endif()
install(TARGETS vbxsim_preload EXPORT vbxSimulatorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT simulator NAMELINK_COMPONENT simulator_dev)
install(TARGETS vbxsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
# The guest of a virtual board: the VME library built for it, and the
# stand-ins of the console and buffer libraries, which need no simulator
# (they speak to the terminal and to our pbuf_vbx driver). No link names:
# programs link the board's libraries (or the stand-ins) and take these at
# run time in the guest.
vbx_built_targets(vbx_virtual_board_libraries vme_vbx_virtual kbdquery pbuf_vbx)
if(vme_vbx_virtual IN_LIST vbx_virtual_board_libraries)
  set_target_properties(vme_vbx_virtual PROPERTIES INSTALL_RPATH "$ORIGIN/${vbx_virtual_board_to_lib}")
  install(TARGETS ${vbx_virtual_board_libraries}
    LIBRARY DESTINATION ${VBX_INSTALL_VIRTUAL_BOARD_DIR} COMPONENT virtual_board NAMELINK_SKIP)
endif()

# Public headers: those of our libraries and the declarations of the
# board's libraries (when the stand-ins are ours), and the simulator's C API.
set(vbx_headers
  error/vbx_error.h debug/QXDebug.h io/io_vbx.h protocol/io_vbx_driver.h
  time_stamp/vbx_time_stamp.h)
if(NOT VBX_USE_BOARD_LIBRARIES)
  file(GLOB vbx_platform_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include/*.h)
  list(APPEND vbx_headers ${vbx_platform_headers})
endif()
foreach(h IN LISTS vbx_headers)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${h})
    install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  endif()
endforeach()
install(FILES sim/vbxsim_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT simulator_dev)

# Example boards of the simulator.
file(GLOB vbx_boards CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/boards/*.toml)
install(FILES ${vbx_boards} DESTINATION ${CMAKE_INSTALL_DATADIR}/vbx/boards COMPONENT simulator)
install(FILES ${VBX_VBXDECODE_SCHEMA_FILE} ${VBX_WATCH_SCHEMA_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/vbx COMPONENT tools)

# Manual pages, each with its program.
file(GLOB vbx_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
foreach(page IN LISTS vbx_man_pages)
  get_filename_component(program ${page} NAME_WE)
  set(component tools)
  if(program STREQUAL "vbxsim")
    set(component simulator)
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()

# find_package(vbx): targets vbx::vbx_error, vbx::io_vbx, ... (vbx-dev), and
# vbx::vbxsim and the stand-ins where vbx-simulator-dev is installed.
set(vbx_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vbx)
install(EXPORT vbxTargets NAMESPACE vbx:: DESTINATION ${vbx_cmake_dir} COMPONENT dev)
install(EXPORT vbxSimulatorTargets NAMESPACE vbx:: DESTINATION ${vbx_cmake_dir} COMPONENT simulator_dev)
# What each stand-in links publicly besides itself, as vbxConfig.cmake
# needs it: "name=vbx::dep,..." per stand-in.
set(VBX_STAND_IN_LINKS "")
foreach(t IN LISTS vbx_stand_ins)
  get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
  set(links "")
  foreach(dep IN LISTS deps)
    if(dep IN_LIST vbx_own_libraries)
      list(APPEND links vbx::${dep})
    endif()
  endforeach()
  list(JOIN links "," links)
  list(APPEND VBX_STAND_IN_LINKS "${t}=${links}")
endforeach()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vbxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vbxConfig.cmake INSTALL_DESTINATION ${vbx_cmake_dir}
  PATH_VARS VBX_INSTALL_STAND_IN_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vbxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vbxConfig.cmake ${PROJECT_BINARY_DIR}/vbxConfigVersion.cmake
  DESTINATION ${vbx_cmake_dir} COMPONENT dev)

# pkg-config: one file per library; what it links publicly becomes Requires
# (our libraries) or Libs (system libraries). The prefix is the one installed
# to (cmake --install --prefix, or the package's), so each file is written at
# install time.
set(vbx_pkg_descriptions
  "vbx_error=Error codes of the VBX tool set and their texts"
  "QXDebug=Process-wide debug trace settings"
  "io_vbx=Hardware access through the /dev/io_vbx driver"
  "vbx_time_stamp=Time stamps on the processor's time-stamp counter"
  "vme_vbx=VME access library (stand-in)"
  "kbdquery=Console input library (stand-in)"
  "pbuf_vbx=Contiguous buffer library (stand-in)")

foreach(entry IN LISTS vbx_pkg_descriptions)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 description)
  if(NOT name IN_LIST vbx_install_libraries)
    continue()
  endif()
  get_target_property(deps ${name} INTERFACE_LINK_LIBRARIES)
  set(requires "")
  set(libs "")
  foreach(dep IN LISTS deps)
    if(dep IN_LIST vbx_install_libraries)
      list(APPEND requires ${dep})
    elseif(dep MATCHES "^[A-Za-z0-9_]+$" AND NOT TARGET ${dep})
      list(APPEND libs -l${dep})
    endif()
  endforeach()
  list(JOIN requires " " requires)
  list(PREPEND libs -l${name})
  list(JOIN libs " " libs)
  set(libdir ${CMAKE_INSTALL_LIBDIR})
  if(name IN_LIST vbx_stand_ins)
    set(libdir ${VBX_INSTALL_STAND_IN_DIR})
  endif()
  set(component dev)
  if(name IN_LIST vbx_stand_ins)
    set(component simulator_dev)
  endif()
  install(CODE "
    set(pc_name \"${name}\")
    set(pc_description \"${description}\")
    set(pc_version \"${PROJECT_VERSION}\")
    set(pc_requires \"${requires}\")
    set(pc_libs \"${libs}\")
    set(pc_libdir \"${libdir}\")
    set(pc_pcdir \"${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
    set(pc_includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(pc_template \"${PROJECT_SOURCE_DIR}/cmake/vbx.pc.in\")
    set(pc_work \"${PROJECT_BINARY_DIR}/pkgconfig\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_pkg_config.cmake\")" COMPONENT ${component})
endforeach()
