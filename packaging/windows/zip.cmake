# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
# Packs the exe, its README and the licence into ZIP so that the same commit gives the same
# bytes wherever, by whoever and whenever it is packed. Info-ZIP's zip -X
# writes no extra fields, so no owner, group or second time stamp: an entry
# holds its name, its mode and its DOS date and time, which zip takes from the
# file's time in the zone TZ. The stage fixes the modes and the file times, TZ
# is UTC, and the options that zip would read from ZIPOPT or ZIP are dropped.
find_program(zip_program zip)
if(NOT zip_program)
  message(FATAL_ERROR "Packing the release needs Info-ZIP's zip (Debian's package zip)")
endif()
file(READ ${DATE} epoch)

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY_FILE ${EXE} ${STAGE}/proclist.exe)
file(COPY_FILE ${README} ${STAGE}/README.txt)
file(COPY_FILE ${LICENSE} ${STAGE}/LICENSE.txt)
file(CHMOD ${STAGE}/proclist.exe PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${STAGE}/README.txt ${STAGE}/LICENSE.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d @${epoch} proclist.exe README.txt LICENSE.txt
  WORKING_DIRECTORY ${STAGE}
  COMMAND_ERROR_IS_FATAL ANY)

# zip adds to an archive that is already there; the entries are named as
# given, in this order, so it runs inside the stage.
file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=ZIPOPT --unset=ZIP TZ=UTC0
    ${zip_program} -X -9 -q ${ZIP} proclist.exe README.txt LICENSE.txt
  WORKING_DIRECTORY ${STAGE}
  COMMAND_ERROR_IS_FATAL ANY)
