# phoneaud.dll: the module's objects and everything they need, linked statically, with the export
# table of cmake/phoneaud.def.in (undecorated cdecl names; the sample class's members under the
# names Microsoft's compiler gives them) and nothing else exported. Beside it in bin/: the import
# library phoneaud.lib, the .def file and the header (include/phoneaud/).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # x86: __thiscall members; `this` a near pointer (QAE), references plain (AAV0 / ABV0).
  set(PHONEAUD_CTONRELL_CONSTRUCTOR "??0CTonrell@@QAE@XZ")
  set(PHONEAUD_CTONRELL_ASSIGNMENT "??4CTonrell@@QAEAAV0@ABV0@@Z")
  set(dlltool_machine i386)
else()
  # x64: one calling convention (A), `this` and references 64-bit (E).
  set(PHONEAUD_CTONRELL_CONSTRUCTOR "??0CTonrell@@QEAA@XZ")
  set(PHONEAUD_CTONRELL_ASSIGNMENT "??4CTonrell@@QEAAAEAV0@AEBV0@@Z")
  set(dlltool_machine i386:x86-64)
endif()
set(def_file ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/phoneaud.def)
configure_file(${PROJECT_SOURCE_DIR}/cmake/phoneaud.def.in ${def_file} @ONLY)

add_library(phoneaud SHARED $<TARGET_OBJECTS:phoneaud_module> ${def_file})
target_link_libraries(phoneaud PRIVATE phoneaud_module)
target_include_directories(phoneaud PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
target_link_options(phoneaud PRIVATE -Wl,--no-undefined)
# The linker's own import library stays in the build's lib/: on x86 it gives the decorated C++
# names a leading underscore, so a host built with Microsoft's compiler could not link the
# sample class.
set_target_properties(phoneaud PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".dll.a"
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}
  LINKER_LANGUAGE CXX)

# phoneaud.lib, the import library that ships: made from the .def file as Microsoft's librarian
# makes it (C names with the platform's underscore, decorated C++ names as they are), in the
# short-import form that MinGW's linker reads as well.
find_program(PHONEAUD_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(import_library ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/phoneaud.lib)
add_custom_command(OUTPUT ${import_library}
  COMMAND ${PHONEAUD_LLVM_DLLTOOL} -m ${dlltool_machine} -d ${def_file} -D phoneaud.dll -l ${import_library}
  DEPENDS ${def_file}
  COMMENT "Making the import library phoneaud.lib"
  VERBATIM)
add_custom_target(phoneaud_import_library ALL DEPENDS ${import_library})

# What a host links: the header and phoneaud.lib (the DLL found beside the program at run time).
add_library(phoneaud_host INTERFACE)
target_include_directories(phoneaud_host INTERFACE ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
target_link_libraries(phoneaud_host INTERFACE ${import_library})
add_dependencies(phoneaud_host phoneaud_import_library)
set(PHONEAUD_IMPORT_LIBRARY ${import_library} CACHE INTERNAL "phoneaud.lib")

add_custom_command(TARGET phoneaud POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/include/phoneaud
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/include/phoneaud/phoneaud.h
    ${PROJECT_BINARY_DIR}/include/phoneaud/version.h ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/include/phoneaud/
  VERBATIM)
