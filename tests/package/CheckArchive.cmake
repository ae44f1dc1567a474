cmake_minimum_required(VERSION 3.25)
# The release archive ARCHIVE holds exactly the files of a user's install and
# nothing of the stage; every DLL its programs import (read with OBJDUMP from
# the unpacked copy UNPACKED) is part of Windows or the compiler library, none
# the toolchain's run time; its texts are Windows text files, the notes naming
# release VERSION, the licence that of the source tree, LICENSE.

set(expected
    COPYING.MinGW-w64.txt COPYING.RUNTIME.txt COPYING3.txt INSTALL.txt LICENSE
    ferrulecc.exe ferrulereg.exe)
# Modules every Windows has.
set(windows advapi32.dll kernel32.dll msvcrt.dll user32.dll)
# The toolchain's run time, linked into the programs instead.
set(toolchain libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)

set(failures)
macro(fail text)
    list(APPEND failures "${text}")
endmacro()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ARCHIVE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot list ${ARCHIVE}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" entries "${listing}")
list(SORT entries)
list(SORT expected)
if(NOT entries STREQUAL expected)
    fail("the archive holds [${entries}], not [${expected}]")
endif()

string(TOLOWER "${entries}" shipped)
foreach(module ${entries})
    if(NOT module MATCHES "\\.(exe|dll)$")
        continue()
    endif()
    execute_process(COMMAND ${OBJDUMP} -p ${UNPACKED}/${module} OUTPUT_VARIABLE dump
                    RESULT_VARIABLE failed)
    if(failed)
        fail("${module} cannot be read")
        continue()
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
    if(NOT imports)
        fail("${module} imports nothing")
    endif()
    foreach(import ${imports})
        string(REGEX REPLACE "^DLL Name: " "" import "${import}")
        string(TOLOWER "${import}" name)
        if(name IN_LIST toolchain)
            fail("${module} imports ${import}, the toolchain's run time")
        elseif(NOT name IN_LIST shipped AND NOT name IN_LIST windows
           AND NOT (module STREQUAL "ferrulecc.exe" AND name STREQUAL "bccide.dll"))
            fail("${module} imports ${import}, which nobody brings")
        endif()
    endforeach()
endforeach()

# file(READ) drops CR characters, so the line ends are read as bytes.
foreach(text ${entries})
    if(NOT text MATCHES "\\.txt$" AND NOT text STREQUAL "LICENSE")
        continue()
    endif()
    file(READ ${UNPACKED}/${text} bytes HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
    if(NOT bytes OR bytes MATCHES "(^| )([^0].|0[^d]) 0a" OR bytes MATCHES "^0a")
        fail("${text} is empty or has a line end without CR")
    endif()
endforeach()
file(READ ${UNPACKED}/INSTALL.txt notes)
if(NOT notes MATCHES "^ferrule ${VERSION} for 32-bit Windows\n")
    fail("INSTALL.txt does not begin with the release's name and version ${VERSION}")
endif()
if(notes MATCHES "@[A-Za-z_]+@")
    fail("INSTALL.txt has a placeholder left: ${CMAKE_MATCH_0}")
endif()
file(READ ${UNPACKED}/COPYING.RUNTIME.txt exception)
if(NOT exception MATCHES "^GCC RUNTIME LIBRARY EXCEPTION\n\nVersion 3.1"
   OR NOT exception MATCHES "requirements of the license of GCC\\.\n$")
    fail("COPYING.RUNTIME.txt is not the whole GCC Runtime Library Exception 3.1")
endif()

file(READ ${UNPACKED}/LICENSE shipped_licence)
string(REPLACE "\r\n" "\n" shipped_licence "${shipped_licence}")
file(READ ${LICENSE} licence)
if(NOT shipped_licence STREQUAL licence
   OR NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) 2027 the ferrule developers\n")
    fail("LICENSE is not the MIT licence of the ferrule developers as in ${LICENSE}")
endif()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "release archive ${ARCHIVE}:\n  ${text}")
endif()
message(STATUS "${ARCHIVE}: ${entries}")
