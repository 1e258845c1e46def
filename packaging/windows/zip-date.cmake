# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
# Writes to DATE the time, in seconds since 1970, that every entry of the zip
# carries: SOURCE_DATE_EPOCH where the caller sets it, otherwise the time of
# the commit checked out in SOURCE_DIR. The file is rewritten only when the
# time changes, so the zip is packed again exactly then.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a number of seconds since 1970")
  endif()
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE error
    RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No commit to date the zip by (set SOURCE_DATE_EPOCH):\n${error}")
  endif()
endif()

set(old "")
if(EXISTS ${DATE})
  file(READ ${DATE} old)
endif()
if(NOT old STREQUAL epoch)
  file(WRITE ${DATE} ${epoch})
endif()
