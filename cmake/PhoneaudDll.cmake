# phoneaud.dll: the module's objects and everything they need, linked statically, with the export
# table of cmake/phoneaud.def.in (undecorated cdecl names; the sample class's members under the
# names Microsoft's compiler gives them) and nothing else exported. Beside it in bin/: the import
# library phoneaud.lib, the .def file and the header (include/phoneaud/).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # x86: __thiscall members; `this` a near pointer (QAE), references plain (AAV0 / ABV0).
  set(PHONEAUD_CTONRELL_CONSTRUCTOR "??0CTonrell@@QAE@XZ")
  set(PHONEAUD_CTONRELL_ASSIGNMENT "??4CTonrell@@QAEAAV0@ABV0@@Z")
else()
  # x64: one calling convention (A), `this` and references 64-bit (E).
  set(PHONEAUD_CTONRELL_CONSTRUCTOR "??0CTonrell@@QEAA@XZ")
  set(PHONEAUD_CTONRELL_ASSIGNMENT "??4CTonrell@@QEAAAEAV0@AEBV0@@Z")
endif()
set(def_file ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/phoneaud.def)
configure_file(${PROJECT_SOURCE_DIR}/cmake/phoneaud.def.in ${def_file} @ONLY)

add_library(phoneaud SHARED $<TARGET_OBJECTS:phoneaud_module> ${def_file})
target_link_libraries(phoneaud PRIVATE phoneaud_module)
target_include_directories(phoneaud PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
target_link_options(phoneaud PRIVATE -Wl,--no-undefined)
set_target_properties(phoneaud PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib"
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  LINKER_LANGUAGE CXX)
add_library(phoneaud::phoneaud ALIAS phoneaud)
add_custom_command(TARGET phoneaud POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/include/phoneaud
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/include/phoneaud/phoneaud.h
    ${PROJECT_BINARY_DIR}/include/phoneaud/version.h ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/include/phoneaud/
  VERBATIM)
