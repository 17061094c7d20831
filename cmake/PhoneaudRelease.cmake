# The release zip of the Windows build: phoneaud-<version>-windows-<target>.zip in the build
# folder, holding what a host needs and nothing of the build:
#   phoneaud.dll (without its debugging information), phoneaud.lib, phoneaud.def,
#   include/phoneaud/{phoneaud.h,version.h}, README.md, LICENSE, examples/windows/phone_host.c
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(release_target i686)
else()
  set(release_target x86_64)
endif()
set(PHONEAUD_RELEASE_ZIP ${PROJECT_BINARY_DIR}/phoneaud-${PROJECT_VERSION}-windows-${release_target}.zip
  CACHE INTERNAL "The Windows release zip")
find_program(PHONEAUD_STRIP NAMES ${PHONEAUD_WINDOWS_TRIPLET}-strip REQUIRED)
set(stage ${PROJECT_BINARY_DIR}/release)
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
add_custom_command(OUTPUT ${PHONEAUD_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/include/phoneaud ${stage}/examples/windows
  COMMAND ${PHONEAUD_STRIP} --strip-debug -o ${stage}/phoneaud.dll $<TARGET_FILE:phoneaud>
  COMMAND ${CMAKE_COMMAND} -E copy ${bin}/phoneaud.lib ${bin}/phoneaud.def ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/LICENSE ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/include/phoneaud/phoneaud.h
    ${PROJECT_BINARY_DIR}/include/phoneaud/version.h ${stage}/include/phoneaud
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/windows/phone_host.c ${stage}/examples/windows
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PHONEAUD_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${PHONEAUD_RELEASE_ZIP} --format=zip
    phoneaud.dll phoneaud.lib phoneaud.def include README.md LICENSE examples
  DEPENDS phoneaud phoneaud_import_library ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/include/phoneaud/phoneaud.h ${PROJECT_SOURCE_DIR}/examples/windows/phone_host.c
  COMMENT "Making the release zip ${PHONEAUD_RELEASE_ZIP}"
  VERBATIM)
add_custom_target(phoneaud_release_zip ALL DEPENDS ${PHONEAUD_RELEASE_ZIP})
