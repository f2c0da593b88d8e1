# Installing: the library, its header, mlang, a CMake package (find_package(MultiLang) gives
# MultiLang::multilang) and, on Linux, a pkg-config file. Both the package and the .pc file are
# relocatable, so `cmake --install BUILD --prefix DIR` may put them anywhere.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MULTILANG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MultiLang)

# Windows: the DLL goes to bin, its import libraries to lib.
install(TARGETS multilang EXPORT MultiLangTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/MultiLang.h ${PROJECT_SOURCE_DIR}/include/MultiLangFormat.h
              ${PROJECT_SOURCE_DIR}/include/MultiLangLocations.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The typed header's share of the library's pattern reading; hosts never include it themselves.
install(FILES ${PROJECT_SOURCE_DIR}/include/multilang/detail/pattern_grammar.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/multilang/detail)
if(WIN32)
  # Microsoft's linker reads MultiLang.lib; MinGW's reads libMultiLang.dll.a.
  install(FILES $<TARGET_LINKER_FILE_DIR:multilang>/MultiLang.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET mlang)
  # Exported as MultiLang::mlang, which multilang_add_resource_module() runs.
  install(TARGETS mlang EXPORT MultiLangTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT MultiLangTargets NAMESPACE MultiLang:: DESTINATION ${MULTILANG_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MultiLangConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MultiLangConfig.cmake INSTALL_DESTINATION ${MULTILANG_CMAKE_DIR})
# Not architecture-independent: a 64-bit consumer cannot use the 32-bit Windows library.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MultiLangConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MultiLangConfig.cmake
              ${PROJECT_BINARY_DIR}/MultiLangConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/ResourceModule.cmake
        DESTINATION ${MULTILANG_CMAKE_DIR})

if(NOT WIN32)
  # The prefix is found from the .pc file's own place.
  file(RELATIVE_PATH MULTILANG_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/multilang.pc.in ${PROJECT_BINARY_DIR}/multilang.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/multilang.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
