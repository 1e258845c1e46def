# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
# 64-bit Windows (PE32+, x86-64) with Debian's MinGW-w64 cross compiler.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
