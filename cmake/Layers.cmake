# The layers' include roots. Every source includes headers by their path below src/
# ("engine/zones.h"), but no target sees src/ as a whole: each library exports a folder of the
# build tree, layers/<target>, that holds links to its own folder of src/ and nothing else. A
# target reaches a header only through the libraries it links, so an include of a layer above
# (or beside) it, which it does not link, is not found and fails the build.
#
# rimglow_layer_root(<target> <path>...): <path>s are folders or single headers below src/.
function(rimglow_layer_root target)
    set(root ${PROJECT_BINARY_DIR}/layers/${target})
    # The links of an earlier configure go first, so that a folder no longer listed is no
    # longer reachable. Only the links are removed, never what they point to.
    file(GLOB_RECURSE earlier LIST_DIRECTORIES true ${root}/*)
    foreach(entry IN LISTS earlier)
        if(IS_SYMLINK ${entry})
            file(REMOVE ${entry})
        endif()
    endforeach()
    foreach(path IN LISTS ARGN)
        set(source ${PROJECT_SOURCE_DIR}/src/${path})
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "rimglow_layer_root(${target}): src/${path} does not exist")
        endif()
        get_filename_component(parent ${root}/${path} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        # Links, not copies: an edited header is seen at once, and a file named in a compiler
        # message opens the one in src/.
        file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC RESULT failure)
        if(failure)
            message(FATAL_ERROR "Cannot link ${root}/${path} to ${source}: ${failure}")
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
