# The stand-ins of the outside libraries are installed in a private folder,
# which only vbxsim puts on the library search path of the programs it runs.
set(VBX_INSTALL_STAND_IN_DIR ${CMAKE_INSTALL_LIBDIR}/vbx/stand-in)

# Compile option for the sources of a shared library: its own calls to its
# exported functions go through their exported symbols, as they do with g++;
# clang++ would otherwise inline them or bind them directly.
set(VBX_INTERPOSABLE_CALLS $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-fsemantic-interposition>
                           $<$<COMPILE_LANG_AND_ID:C,Clang>:-fsemantic-interposition>)

# vbx_shared_library(<name> SOURCES <files...> [LINKS <targets...>])
# A shared library of the tool set: SONAME and version from the project,
# public headers in its own folder.
function(vbx_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_options(${name} PRIVATE ${VBX_INTERPOSABLE_CALLS})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

# Add every immediate subfolder of the current folder that has a CMakeLists.txt,
# in name order, but those named after EXCEPT (added by the caller itself).
function(vbx_add_subfolders)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT child IN_LIST ARG_EXCEPT AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Link feature VBX_NEEDED: the library is recorded as needed (DT_NEEDED) even
# when no symbol of it is used, as the linker's --as-needed would drop it.
# Use: target_link_libraries(t PRIVATE "$<LINK_LIBRARY:VBX_NEEDED,lib>").
set(CMAKE_LINK_LIBRARY_USING_VBX_NEEDED
    "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_VBX_NEEDED_SUPPORTED TRUE)
