# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
# The stand-in's calls in calls.def wrapped at link time, so that a program
# can fail them one by one: a program that links injected_calls is linked with
# -Wl,--wrap=NAME for every NAME there, and its calls of them, and the
# stand-in's, reach injected_calls.cpp first. The shipped build is not
# touched.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/calls.def fault_calls REGEX "^CALL(_WITH_MODE)?\\(")
list(TRANSFORM fault_calls REPLACE "^CALL(_WITH_MODE)?\\(([a-z_0-9]+),.*" "-Wl,--wrap=\\2")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/calls.def)
add_library(injected_calls OBJECT ${CMAKE_CURRENT_LIST_DIR}/injected_calls.cpp)
target_include_directories(injected_calls PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_options(injected_calls INTERFACE ${fault_calls})
