# Install rules of the tool set, after every folder has defined its targets.
# Layout after GNUInstallDirs: libraries in LIBDIR, programs in BINDIR,
# headers in INCLUDEDIR (flat, as the programs include them), the example
# boards in DATADIR/vbx/boards (where vbxsim looks for them), manual pages in
# MANDIR/man1, CMake package files in LIBDIR/cmake/vbx and pkg-config files
# in LIBDIR/pkgconfig. A target that some folder does not define (yet, or
# because the board's own copy is used) is left out.
include(CMakePackageConfigHelpers)

# Installed programs and libraries find the libraries beside or above them,
# wherever the tree is unpacked.
file(RELATIVE_PATH vbx_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(vbx_program_rpath "$ORIGIN/${vbx_bin_to_lib}")
set(vbx_library_rpath "$ORIGIN")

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

# Libraries: ours, the stand-ins of the outside libraries, and the simulator
# library (for tests that run the simulated drivers in their own process).
vbx_built_targets(vbx_install_libraries
  vbx_error QXDebug io_vbx vbx_time_stamp vme_vbx kbdquery pbuf_vbx vbxsim_preload)
vbx_built_targets(vbx_install_programs
  busprobe pbuf_vbx_bpa_test vme_vbx_interrupt_loop vbxsnapshot vbxsim)

foreach(t IN LISTS vbx_install_libraries)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "${vbx_library_rpath}")
endforeach()
# The board's own libraries (VBX_USE_BOARD_LIBRARIES) stay where they are:
# their folders join the run path unless the loader searches them anyway.
foreach(t IN LISTS vbx_install_programs)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "${vbx_program_rpath}"
    INSTALL_RPATH_USE_LINK_PATH ON)
endforeach()
if(TARGET vbxsim_preload)
  set_target_properties(vbxsim_preload PROPERTIES EXPORT_NAME vbxsim)
endif()

install(TARGETS ${vbx_install_libraries} EXPORT vbxTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${vbx_install_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Public headers: those of our libraries, of the stand-ins (when they are
# ours) and of the simulator's C API.
set(vbx_headers
  error/vbx_error.h debug/QXDebug.h io/io_vbx.h io/io_vbx_driver.h
  time_stamp/vbx_time_stamp.h sim/vbxsim_api.h)
if(NOT VBX_USE_BOARD_LIBRARIES)
  file(GLOB vbx_platform_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include/*.h)
  list(APPEND vbx_headers ${vbx_platform_headers})
endif()
foreach(h IN LISTS vbx_headers)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${h})
    install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endforeach()

# Example boards of the simulator.
file(GLOB vbx_boards CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/boards/*.toml)
install(FILES ${vbx_boards} DESTINATION ${CMAKE_INSTALL_DATADIR}/vbx/boards)

# Manual pages.
file(GLOB vbx_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${vbx_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# find_package(vbx): targets vbx::vbx_error, vbx::io_vbx, ...
set(vbx_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vbx)
install(EXPORT vbxTargets NAMESPACE vbx:: DESTINATION ${vbx_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vbxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vbxConfig.cmake INSTALL_DESTINATION ${vbx_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vbxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vbxConfig.cmake ${PROJECT_BINARY_DIR}/vbxConfigVersion.cmake
  DESTINATION ${vbx_cmake_dir})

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
  install(CODE "
    set(pc_name \"${name}\")
    set(pc_description \"${description}\")
    set(pc_version \"${PROJECT_VERSION}\")
    set(pc_requires \"${requires}\")
    set(pc_libs \"${libs}\")
    set(pc_libdir \"${CMAKE_INSTALL_LIBDIR}\")
    set(pc_includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(pc_template \"${PROJECT_SOURCE_DIR}/cmake/vbx.pc.in\")
    set(pc_work \"${PROJECT_BINARY_DIR}/pkgconfig\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_pkg_config.cmake\")")
endforeach()
