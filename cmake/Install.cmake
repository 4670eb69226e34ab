# Install rules: the core library, its public headers, the files that live
# beside it, a CMake package (find_package(Larkspur)) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS Larkspur EXPORT LarkspurTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/larkspur
  FILES_MATCHING PATTERN "*.h"
  PATTERN "ui" EXCLUDE
  PATTERN "detail" EXCLUDE)
install(FILES ${LARKSPUR_RESOURCE_FILES} DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(EXPORT LarkspurTargets NAMESPACE Larkspur:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Larkspur)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LarkspurConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LarkspurConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Larkspur)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LarkspurConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LarkspurConfig.cmake ${PROJECT_BINARY_DIR}/LarkspurConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Larkspur)

configure_file(${PROJECT_SOURCE_DIR}/cmake/larkspur.pc.in ${PROJECT_BINARY_DIR}/larkspur.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/larkspur.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
