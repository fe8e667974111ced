# The kernel drivers' sources for DKMS, in their own install component
# "dkms" (package vbx-dkms), installed only when asked for by name:
# PREFIX/src/vbx-<version>/ holds dkms.conf, the driver folders and the
# protocol headers they build from, laid out as in the source tree; the udev
# rule goes to PREFIX/lib/udev/rules.d. With the prefix /usr:
#   cmake --install build/default --component dkms --prefix /usr
set(VBX_DKMS_NAME vbx)
set(vbx_dkms_dir src/${VBX_DKMS_NAME}-${PROJECT_VERSION})

configure_file(${PROJECT_SOURCE_DIR}/drivers/dkms.conf.in ${CMAKE_BINARY_DIR}/dkms.conf @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dkms.conf DESTINATION ${vbx_dkms_dir} COMPONENT dkms EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/drivers/ DESTINATION ${vbx_dkms_dir}/drivers
        COMPONENT dkms EXCLUDE_FROM_ALL
        FILES_MATCHING PATTERN "*.c" PATTERN "Kbuild" PATTERN "Makefile")
install(FILES ${PROJECT_SOURCE_DIR}/protocol/io_vbx_driver.h
              ${PROJECT_SOURCE_DIR}/protocol/pbuf_vbx_driver.h DESTINATION ${vbx_dkms_dir}/protocol
        COMPONENT dkms EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/drivers/60-vbx.rules DESTINATION lib/udev/rules.d
        COMPONENT dkms EXCLUDE_FROM_ALL)

# The Debian package of the component, when the packages are split by
# component: it needs dkms, which builds the modules when it is installed.
set(CPACK_DEBIAN_DKMS_PACKAGE_NAME ${VBX_DKMS_NAME}-dkms)
set(CPACK_DEBIAN_DKMS_PACKAGE_DEPENDS "dkms")
set(CPACK_DEBIAN_DKMS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DKMS_PACKAGE_SECTION kernel)
set(CPACK_DEBIAN_DKMS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/dkms-postinst/postinst ${CMAKE_BINARY_DIR}/dkms-postinst/prerm)
set(CPACK_COMPONENT_DKMS_DESCRIPTION
    "Kernel drivers of the VBX tool set, as DKMS sources
The drivers behind /dev/io_vbx (I/O ports, PCI configuration space and
physical memory) and /dev/pbuf_vbx (physically contiguous buffers), built by
DKMS for every installed kernel.")
file(WRITE ${CMAKE_BINARY_DIR}/dkms-postinst/postinst
"#!/bin/sh
set -e
if [ \"$1\" = configure ]; then
  dkms add -m ${VBX_DKMS_NAME} -v ${PROJECT_VERSION} || true
  dkms build -m ${VBX_DKMS_NAME} -v ${PROJECT_VERSION}
  dkms install -m ${VBX_DKMS_NAME} -v ${PROJECT_VERSION}
fi
")
file(WRITE ${CMAKE_BINARY_DIR}/dkms-postinst/prerm
"#!/bin/sh
set -e
dkms remove -m ${VBX_DKMS_NAME} -v ${PROJECT_VERSION} --all || true
")
file(CHMOD ${CMAKE_BINARY_DIR}/dkms-postinst/postinst ${CMAKE_BINARY_DIR}/dkms-postinst/prerm
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
