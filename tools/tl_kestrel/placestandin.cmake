# Puts the stand-in tool at DESTINATION unless something other than a stand-in
# is there: a build must never replace the maker's tool.
#   cmake -DSTANDIN=<built stand-in> -DDESTINATION=<folder>/TL_Kestrel -P placestandin.cmake

# The first line of the stand-in's help, which every stand-in carries.
set(marker "TL_Kestrel test stand-in: accepts the manufacturing tool's command lines")

if(NOT STANDIN OR NOT DESTINATION)
    message(FATAL_ERROR "placestandin.cmake needs -DSTANDIN=... and -DDESTINATION=...")
endif()

# Only an earlier stand-in is replaced. A link is kept whatever it points to:
# writing through it could reach the maker's tool.
if(IS_SYMLINK "${DESTINATION}" OR EXISTS "${DESTINATION}")
    set(found "")
    if(NOT IS_SYMLINK "${DESTINATION}" AND NOT IS_DIRECTORY "${DESTINATION}")
        file(STRINGS "${DESTINATION}" found REGEX "${marker}" LIMIT_COUNT 1)
    endif()
    if(NOT found)
        message(STATUS "Keeping ${DESTINATION}, which is not the stand-in tool")
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${STANDIN}" "${DESTINATION}"
                    RESULT_VARIABLE different OUTPUT_QUIET ERROR_QUIET)
    if(different EQUAL 0)
        return()
    endif()
endif()

# Copied beside it and renamed over it, so that a stand-in still running keeps
# its own file and a broken build leaves no half-written tool.
set(staging "${DESTINATION}.new")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy "${STANDIN}" "${staging}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "Cannot copy ${STANDIN} to ${staging}")
endif()
file(RENAME "${staging}" "${DESTINATION}")
