# Where an install puts each part, relative to the prefix, and what the program
# needs to know of it: the path from bin/ to its shipped files (template database,
# Rostella.ini) and to its private libraries. Included by every project that
# builds a part of the program (the main build, the fuzz build).
include_guard(GLOBAL)
include(GNUInstallDirs)

# The engine and update libraries are the program's own: a folder of their own
# keeps them off the system's library path.
set(ROSTELLA_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/rostella")
set(ROSTELLA_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/rostella")

file(RELATIVE_PATH _rostella_to_data "/${CMAKE_INSTALL_BINDIR}" "/${ROSTELLA_INSTALL_DATADIR}")
file(RELATIVE_PATH _rostella_to_libs "/${CMAKE_INSTALL_BINDIR}" "/${ROSTELLA_INSTALL_LIBDIR}")
# The installed program finds its libraries from where it is, wherever the prefix.
set(ROSTELLA_INSTALL_RPATH "$ORIGIN/${_rostella_to_libs}")

add_library(rostella_install_layout INTERFACE)
target_include_directories(rostella_install_layout INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(rostella_install_layout INTERFACE
  ROSTELLA_SHIPPED_FROM_PROGRAM="${_rostella_to_data}")
