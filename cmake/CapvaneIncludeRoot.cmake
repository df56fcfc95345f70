# capvane_include_root(<target> <name>): the target's public include root holds its own headers
# alone, reached as "<name>/X.h": a folder in the build tree with one link, <name>, to the
# target's sources. Whatever links the target sees those headers and nothing else of the tree,
# so an include that reaches up a layer (the engine into the program's headers) does not compile.
function(capvane_include_root target name)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
