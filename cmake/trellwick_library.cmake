# Our libraries and their include roots.
#
# Every header is included by its path from the source root ("network/waypoint.h"), but a library's users do not
# get the source root: each library stages its own headers, as links, under an include root of its own in the build
# tree (<build>/include/<library>/<folder>/...), and exports only that. A file can therefore include the headers of
# its own library and of the libraries it links, and a header of any other library is "No such file" to the
# compiler. tools/check_layers.py holds the same arrows for the application's rooms, which share one target.

# trellwick_library(<name> SOURCES <file>... [HEADERS <file>...])
#   A static library of the given sources (relative to the calling folder), with the alias trellwick::<name>, our
#   warning set, and the listed headers staged under its include root. Link what it uses with
#   target_link_libraries(<name> PUBLIC trellwick::<other> ...) as usual.
function(trellwick_library name)
  cmake_parse_arguments(L "" "" "SOURCES;HEADERS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES} ${L_HEADERS})
  add_library(trellwick::${name} ALIAS ${name})
  trellwick_target_settings(${name})
  trellwick_stage_headers(${name} ${L_HEADERS})
endfunction()

# trellwick_stage_headers(<target> <header>...): links each header (relative to the calling folder) into the target's
# include root and puts that root, and only that, on the target's public include path. Made anew at every configure,
# so a header taken off the list is gone from the root as well.
function(trellwick_stage_headers target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS ARGN)
    set(link ${root}/${folder}/${header})
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
