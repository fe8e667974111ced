# CPack: a Debian package (and a tarball) of the installed tree.
#   cpack --config build/default/CPackConfig.cmake
set(VBX_PACKAGE_CONTACT "VME support group <vme-support@localhost>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME vbx-tools)
set(CPACK_PACKAGE_VENDOR "VBX tool set")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Inspector, support libraries and board simulator for Tsi148 VMEbus boards")
set(CPACK_PACKAGE_DESCRIPTION
    "busprobe decodes the registers of a VO717 or VE917 single-board computer's Tsi148 PCI-to-VMEbus bridge; with the libraries libvbx_error, libio_vbx, libvbx_time_stamp and libQXDebug, two test programs, and the board simulator vbxsim, which runs every program without the board.")
set(CPACK_PACKAGE_CONTACT ${VBX_PACKAGE_CONTACT})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Dependencies on the system's libraries as dpkg-shlibdeps finds them; our
# own libraries are in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The board's own libraries belong to no Debian package: dpkg-shlibdeps
# takes them as found, without a dependency.
if(VBX_USE_BOARD_LIBRARIES)
  foreach(lib vme_vbx kbdquery pbuf_vbx)
    get_filename_component(dir "${VBX_BOARD_${lib}}" DIRECTORY)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${dir})
  endforeach()
  list(REMOVE_DUPLICATES CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

include(CPack)
