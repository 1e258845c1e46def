# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
"""script/rebuild's check of a download, with its build's confinement."""
