# Run by CPack after it has built the packages (CPACK_POST_BUILD_SCRIPTS):
# finishes each .deb as Debian's own packages are finished, which CPack does
# not do itself:
# - manual pages compressed (gzip -9n);
# - usr/share/doc/PACKAGE/copyright and changelog.gz;
# - the ldconfig trigger in place of the postinst and postrm that only call
#   ldconfig;
# - the package's lintian overrides, cmake/debian/PACKAGE.lintian-overrides;
# then md5sums and Installed-Size again, and the package rebuilt in place.
# Other generators' files (the tarball) are left as they are.
find_program(vbx_dpkg_deb dpkg-deb REQUIRED)
find_program(vbx_gzip gzip REQUIRED)

set(debian ${CPACK_VBX_DEBIAN_DIR})

function(vbx_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "debian_finish: ${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()

# gzip -9n of a file into FILE.gz (no name, no time stamp), the original gone.
function(vbx_gzip_file file)
  vbx_run(${vbx_gzip} -9nf ${file})
  file(CHMOD ${file}.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The changelog names the maintainer of these packages.
set(PROJECT_VERSION ${CPACK_PACKAGE_VERSION})
set(VBX_PACKAGE_CONTACT ${CPACK_PACKAGE_CONTACT})

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND ${vbx_dpkg_deb} -f ${deb} Package OUTPUT_VARIABLE package
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # Unpacked beside the package, in CPack's folder of this run: two runs
  # into different folders never meet.
  set(root ${deb}.unpacked)
  file(REMOVE_RECURSE ${root})
  vbx_run(${vbx_dpkg_deb} -R ${deb} ${root})

  file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/usr/share/man/*)
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      vbx_gzip_file(${page})
    endif()
  endforeach()

  set(doc ${root}/usr/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${debian}/copyright ${doc}/copyright COPYONLY)
  configure_file(${debian}/changelog.in ${doc}/changelog @ONLY)
  vbx_gzip_file(${doc}/changelog)

  # CPack's scripts for libraries in the loader's folders: "ldconfig" and
  # nothing else. dpkg runs ldconfig once after all packages instead.
  set(ldconfig_only FALSE)
  foreach(script postinst postrm)
    if(EXISTS ${root}/DEBIAN/${script})
      file(READ ${root}/DEBIAN/${script} text)
      string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n|fi\n|[ \t\n]"
             "" rest "${text}")
      if(rest STREQUAL "ldconfig")
        file(REMOVE ${root}/DEBIAN/${script})
        set(ldconfig_only TRUE)
      endif()
    endif()
  endforeach()
  if(ldconfig_only)
    file(WRITE ${root}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()

  if(EXISTS ${debian}/${package}.lintian-overrides)
    file(MAKE_DIRECTORY ${root}/usr/share/lintian/overrides)
    configure_file(${debian}/${package}.lintian-overrides
                   ${root}/usr/share/lintian/overrides/${package} COPYONLY)
  endif()

  # Every new file and folder readable by all, whatever the umask.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/usr/*)
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${entry})
      continue()
    elseif(IS_DIRECTORY ${entry})
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  foreach(entry ${doc}/copyright ${doc}/changelog.gz ${root}/DEBIAN/triggers
                ${root}/usr/share/lintian/overrides/${package})
    if(EXISTS ${entry})
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()

  # md5sums of every file outside DEBIAN, and the installed size in KiB.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(FILTER files EXCLUDE REGEX "^DEBIAN/")
  list(SORT files)
  set(sums "")
  set(bytes 0)
  foreach(f IN LISTS files)
    if(IS_SYMLINK ${root}/${f})
      continue()
    endif()
    file(MD5 ${root}/${f} sum)
    string(APPEND sums "${sum}  ${f}\n")
    file(SIZE ${root}/${f} size)
    math(EXPR bytes "${bytes} + (${size} + 1023) / 1024 * 1024")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${sums}")
  file(CHMOD ${root}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  math(EXPR kib "${bytes} / 1024")
  file(READ ${root}/DEBIAN/control control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  file(WRITE ${root}/DEBIAN/control "${control}")

  vbx_run(${vbx_dpkg_deb} --root-owner-group -Zxz --build ${root} ${deb})
  file(REMOVE_RECURSE ${root})
endforeach()
