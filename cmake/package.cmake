# CPack: Debian packages, one per installed part (cmake/install.cmake), and
# a tarball of the whole tree.
#   cpack --config build/default/CPackConfig.cmake
#   vbx-tools       the programs and our own libraries: what a board needs
#   vbx-simulator   vbxsim, its library, the stand-ins of the outside
#                   libraries (in their private folder) and the example boards
#   vbx-dev         headers, link names, CMake and pkg-config files of our
#                   libraries (a board needs nothing of the simulator for it)
#   vbx-simulator-dev  the same for the simulator's library and the stand-ins
#   vbx-virtual-board  the board's libraries for a QEMU guest of vbxsim serve
#                   (in their private folder), never for a real board
#   vbx-dkms        the kernel drivers' sources (cmake/dkms.cmake)
# Each .deb is then finished as Debian's own packages are (manual pages
# compressed, copyright and changelog, the ldconfig trigger, lintian
# overrides): cmake/debian_finish.cmake. lintian checks them
# (tests/install/lintian.sh).

# The maintainer: DEBFULLNAME and DEBEMAIL where set (as Debian's own tools
# take them), else the project's support group.
set(vbx_default_contact "VME support group <vme-support@example.org>")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(vbx_default_contact "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(VBX_PACKAGE_CONTACT "${vbx_default_contact}"
    CACHE STRING "Maintainer named in the Debian packages, \"Name <address>\"")
# Build folders of before kept the old default, an address on localhost.
if(VBX_PACKAGE_CONTACT MATCHES "@localhost>$")
  set_property(CACHE VBX_PACKAGE_CONTACT PROPERTY VALUE "${vbx_default_contact}")
endif()

set(CPACK_PACKAGE_NAME vbx)
set(CPACK_PACKAGE_VENDOR "VBX tool set")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No summary for all packages: CPack would put it before every package's
# description, whose own first line is the package's summary.
set(CPACK_PACKAGE_CONTACT ${VBX_PACKAGE_CONTACT})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Dependencies on the system's libraries as dpkg-shlibdeps finds them; on
# each other's as the components say.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vbx-tools)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME vbx-simulator)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME vbx-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SIMULATOR_DEV_PACKAGE_NAME vbx-simulator-dev)
set(CPACK_DEBIAN_SIMULATOR_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_VIRTUAL_BOARD_PACKAGE_NAME vbx-virtual-board)
# One source for all packages: the changelog's.
set(CPACK_DEBIAN_PACKAGE_SOURCE vbx)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Inspector and support libraries for Tsi148 VMEbus boards
busprobe decodes the registers of a VO717 or VE917 single-board computer's
Tsi148 PCI-to-VMEbus bridge; with the libraries libvbx_error, libio_vbx,
libvbx_time_stamp and libQXDebug, two test programs, vbxsnapshot and vbxpeek.
On a board they need the board's kernel drivers and its libvme_vbx,
libkbdquery and libpbuf_vbx.")
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION
    "Board simulator for the VBX tool set
vbxsim runs the tools on a simulated board, without the hardware: the
simulated drivers, stand-ins of the board's VME, console and buffer
libraries (found only by the programs vbxsim starts) and example boards.")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Headers and build files of the VBX tool set libraries
Headers, link names, find_package(vbx) and pkg-config files of libvbx_error,
libio_vbx, libvbx_time_stamp and libQXDebug, and the declarations of the
board's libvme_vbx, libkbdquery and libpbuf_vbx.")
set(CPACK_COMPONENT_SIMULATOR_DEV_DESCRIPTION
    "Build files of the VBX board simulator and the stand-ins
Header, link names, find_package(vbx) and pkg-config files of the
simulator's library libvbxsim (for tests that run the simulated drivers in
their own process) and of the stand-ins of the board's libraries.")
set(CPACK_COMPONENT_VIRTUAL_BOARD_DESCRIPTION
    "Board libraries for a QEMU guest of vbxsim serve, never for a real board
libvme_vbx, libkbdquery and libpbuf_vbx for a QEMU guest whose Tsi148
bridge is the virtual board that vbxsim serve puts on its PCI bus:
libvme_vbx reaches the bridge through the io_vbx driver alone, libkbdquery
reads the console and libpbuf_vbx asks the pbuf_vbx driver for buffers.
On a real board the programs need the board's own libraries instead.
These are in a private folder; the guest's programs find them through
LD_LIBRARY_PATH=${CPACK_PACKAGING_INSTALL_PREFIX}/${VBX_INSTALL_VIRTUAL_BOARD_DIR}.")
# The stand-ins, the simulator and the virtual board's libraries link our
# libraries; the build files of each part name its libraries only.
set(CPACK_COMPONENT_SIMULATOR_DEPENDS tools)
set(CPACK_COMPONENT_DEV_DEPENDS tools)
set(CPACK_COMPONENT_SIMULATOR_DEV_DEPENDS dev simulator)
set(CPACK_COMPONENT_VIRTUAL_BOARD_DEPENDS tools)

# dpkg-shlibdeps looks for the libraries a package needs in that package
# alone. Ours are in the tools package's staging folder, beside the one it
# runs in (the packages depend on each other as the components say). The
# board's libvme_vbx, libkbdquery and libpbuf_vbx belong to no Debian
# package: the tools take them as found in the stand-ins' folder (or the
# board's own folders, VBX_USE_BOARD_LIBRARIES), without a dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "../tools${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}"
    "../simulator${CPACK_PACKAGING_INSTALL_PREFIX}/${VBX_INSTALL_STAND_IN_DIR}")
if(VBX_USE_BOARD_LIBRARIES)
  foreach(lib vme_vbx kbdquery pbuf_vbx)
    get_filename_component(dir "${VBX_BOARD_${lib}}" DIRECTORY)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${dir})
  endforeach()
  list(REMOVE_DUPLICATES CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
endif()

# What the finishing step needs (CPack passes on variables named CPACK_*).
set(CPACK_VBX_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_finish.cmake)

# Further packages (vbx-dkms, cmake/dkms.cmake) are components defined
# before this file is included.
include(CPack)
