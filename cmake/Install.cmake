# Installation into the usual places: the program in bin/, the libraries with their sonames,
# headers, CMake package and pkg-config files for programs that load them, and the desktop,
# service, manual and translation files.

set(VELDAR_SOVERSION ${PROJECT_VERSION_MAJOR})
foreach(lib veldarL02 veldarL01 veldarC01)
  string(REPLACE "veldar" "" short ${lib})
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${VELDAR_SOVERSION} EXPORT_NAME ${short})
  add_library(veldar::${short} ALIAS ${lib})
endforeach()

# Installed anywhere, the program and the control library find the libraries from their own
# place; the package (for /usr, where the loader looks anyway) drops the path again.
set_target_properties(zendpost veldarC01 PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS zendpost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS veldarL02 veldarL01 veldarC01 EXPORT veldarTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  INCLUDES DESTINATION ${VELDAR_INSTALL_INCLUDEDIR})

file(GLOB VELDAR_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/utillib/*.h
  ${PROJECT_SOURCE_DIR}/controls/statemachine/*.h
  ${PROJECT_SOURCE_DIR}/controls/dataentry/*.h)
# The office files' XML helpers are the library's own; their header would hand pugixml on.
list(REMOVE_ITEM VELDAR_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/utillib/OoxmlXml.h)
install(FILES ${VELDAR_PUBLIC_HEADERS} DESTINATION ${VELDAR_INSTALL_INCLUDEDIR})

include(CMakePackageConfigHelpers)
set(VELDAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veldar)
install(EXPORT veldarTargets NAMESPACE veldar:: DESTINATION ${VELDAR_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/dist/veldarConfig.cmake.in
  ${PROJECT_BINARY_DIR}/dist/veldarConfig.cmake INSTALL_DESTINATION ${VELDAR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dist/veldarConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dist/veldarConfig.cmake ${PROJECT_BINARY_DIR}/dist/veldarConfigVersion.cmake
  DESTINATION ${VELDAR_CMAKE_DIR})

# pkg-config: one file per library. The paths are relative to the file, so a package built
# for /usr and a tree installed elsewhere both hold.
foreach(lib L02 L01 C01)
  set(VELDAR_PC_NAME veldar${lib})
  set(VELDAR_PC_CFLAGS "")
  if(lib STREQUAL "L02")
    set(VELDAR_PC_DESCRIPTION "Veldar utility library: INI files, dates, files, strings, office files, recordsets")
    set(VELDAR_PC_REQUIRES "Qt6Core Qt6Widgets")
  elseif(lib STREQUAL "L01")
    set(VELDAR_PC_DESCRIPTION "Veldar utility library, the smaller build")
    set(VELDAR_PC_REQUIRES "Qt6Core Qt6Widgets")
    set(VELDAR_PC_CFLAGS "-DVELDAR_L01")
  else()
    set(VELDAR_PC_DESCRIPTION "Veldar control library: the state machine and the data-entry controls")
    set(VELDAR_PC_REQUIRES "Qt6Core Qt6Widgets veldarL02")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/dist/veldar.pc.in ${PROJECT_BINARY_DIR}/dist/veldar${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/dist/veldar${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Desktop entry, icons, the user service and the manual.
install(FILES ${PROJECT_SOURCE_DIR}/dist/zendpost.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/zendpost.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS ZENDPOST_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/icons/${size}/zendpost.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# systemd looks for user units under the prefix's lib/ (not the multiarch folder).
install(FILES ${PROJECT_SOURCE_DIR}/dist/zendpost.service DESTINATION lib/systemd/user)
install(FILES ${PROJECT_BINARY_DIR}/dist/zendpost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Completion of the subcommands, found by bash-completion on demand by the program's name.
install(FILES ${PROJECT_SOURCE_DIR}/dist/zendpost.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zendpost)
# A command file for every item type, as the manual and the README show them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zendpost/examples)
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/copyright ${PROJECT_BINARY_DIR}/dist/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zendpost)

# A plain `cmake --install` as root into a loader folder: make the new sonames known at once.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "" AND CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
    execute_process(COMMAND ldconfig RESULT_VARIABLE rc ERROR_QUIET)
  endif()
]])
