# Helpers shared by the build of every deliverable, stand-in and test.

# The toolchain's run-time DLLs that every module of a run shares.
set(FERRULE_RUNTIME_DLLS)
foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "toolchain run-time ${dll} not found")
    endif()
    list(APPEND FERRULE_RUNTIME_DLLS "${path}")
endforeach()

# Copies the run-time DLLs into a folder at build time.
function(ferrule_runtime_into target dir)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FERRULE_RUNTIME_DLLS} ${dir}
        VERBATIM)
endfunction()

# Places a target's file into a dist folder (x or p, or both with ALL); the
# target ferrule_dist_<backend> builds all of that folder
# (ferrule_dist_targets).
function(ferrule_dist target)
    set(backends ${ARGN})
    if(backends STREQUAL "ALL")
        set(backends ${FERRULE_BACKENDS})
    endif()
    foreach(backend ${backends})
        set_property(GLOBAL APPEND PROPERTY FERRULE_DIST_${backend} ${target})
        set(dir ${FERRULE_DIST_DIR}/${backend})
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${dir}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FERRULE_RUNTIME_DLLS} ${dir}
            VERBATIM)
    endforeach()
endfunction()

# ferrule_dist_x and ferrule_dist_p: the programs of one dist folder, without
# the tests. Called once every target is defined.
function(ferrule_dist_targets)
    foreach(backend ${FERRULE_BACKENDS})
        get_property(targets GLOBAL PROPERTY FERRULE_DIST_${backend})
        add_custom_target(ferrule_dist_${backend})
        add_dependencies(ferrule_dist_${backend} ${targets})
    endforeach()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(ferrule_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Gives a program the version resource that Explorer's properties and version
# tools read: the project's version and Description. The resource compiler
# runs on its own, since it takes none of the compilers' options.
function(ferrule_version_resource target description)
    set(FERRULE_RC_NAME ${target})
    set(FERRULE_RC_DESCRIPTION "${description}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.res.obj)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${rc} -o ${object}
        DEPENDS ${rc}
        VERBATIM)
    target_sources(${target} PRIVATE ${object})
endfunction()
