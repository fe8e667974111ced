# Run by cmake --install (and CPack) for each library: writes pc_name.pc for
# the prefix being installed to and installs it into LIBDIR/pkgconfig.
# Set before: pc_name, pc_description, pc_version, pc_requires, pc_libs,
# pc_libdir (the library's folder), pc_includedir, pc_pcdir (where the .pc
# file goes; all three relative to the prefix, as GNUInstallDirs gives
# them, or absolute), pc_template, pc_work.
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir libdir includedir pcdir)
  set(${dir} "${pc_${dir}}")
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${prefix}/${${dir}}")
  endif()
endforeach()

# One folder per destination, so that two installations at the same time (a
# tree and the package) do not write each other's file.
string(MD5 destination "$ENV{DESTDIR}${prefix}")
set(pc_file "${pc_work}/${destination}/${pc_name}.pc")
configure_file("${pc_template}" "${pc_file}" @ONLY)
file(INSTALL DESTINATION "${pcdir}" TYPE FILE FILES "${pc_file}")
