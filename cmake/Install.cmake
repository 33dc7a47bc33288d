# Everything `cmake --install` puts in place, in one spot: the public headers (include/rastero/
# only; the layers' own headers stay in the source tree), the static library, the module, the tool,
# a CMake package (find_package(Rastero) gives Rastero::rastero and Rastero::BrelvinBMPPixelate)
# and two pkg-config files: rastero.pc for the C++ library, BrelvinBMPPixelate.pc for C hosts of
# the module.
include(CMakePackageConfigHelpers)

set(RASTERO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Rastero)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rastero DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

set(rastero_installed_targets rastero)
if(TARGET BrelvinBMPPixelate)
  list(APPEND rastero_installed_targets BrelvinBMPPixelate)
endif()
install(TARGETS ${rastero_installed_targets} EXPORT RasteroTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET rastero_tool)
  install(TARGETS rastero_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cli/rastero.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion looks for a command's completion by the command's name.
  install(FILES ${PROJECT_SOURCE_DIR}/cli/rastero.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rastero)
endif()

install(EXPORT RasteroTargets NAMESPACE Rastero:: DESTINATION ${RASTERO_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/RasteroConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/RasteroConfig.cmake
                              INSTALL_DESTINATION ${RASTERO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RasteroConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RasteroConfig.cmake ${PROJECT_BINARY_DIR}/RasteroConfigVersion.cmake
        DESTINATION ${RASTERO_INSTALL_CMAKEDIR})

# The pkg-config files find their prefix from where they lie, so the tree can move after installing.
set(rastero_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH RASTERO_PKGCONFIG_TO_PREFIX /${rastero_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" RASTERO_PKGCONFIG_TO_PREFIX "${RASTERO_PKGCONFIG_TO_PREFIX}")
# The static library needs libjpeg beside it when it reads JPEG files.
set(RASTERO_PKGCONFIG_EXTRA_LIBS "")
if(RASTERO_JPEG)
  set(RASTERO_PKGCONFIG_EXTRA_LIBS " -ljpeg")
endif()
# And libpng, which the redaction's entries reach whatever format they are handed: a static library's
# users link it, so it is required outright, not privately (pkg-config --libs leaves those out).
if(RASTERO_PNG)
  set(RASTERO_PC_REQUIRES "Requires: libpng")
else()
  set(RASTERO_PC_REQUIRES "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/rastero.pc.in ${PROJECT_BINARY_DIR}/rastero.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rastero.pc DESTINATION ${rastero_pkgconfig_dir})
if(TARGET BrelvinBMPPixelate)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/BrelvinBMPPixelate.pc.in ${PROJECT_BINARY_DIR}/BrelvinBMPPixelate.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/BrelvinBMPPixelate.pc DESTINATION ${rastero_pkgconfig_dir})
endif()
