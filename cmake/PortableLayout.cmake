# The build tree is a portable install: bin/gatherly with Gatherly.ini, Example/ (sample workbooks of
# a real-looking form, made by the fixture generator) and Project/ (a ready example project) beside it.
set(GATHERLY_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
configure_file(${CMAKE_SOURCE_DIR}/extras/Gatherly.ini ${GATHERLY_BIN_DIR}/Gatherly.ini COPYONLY)
add_custom_command(
  OUTPUT ${GATHERLY_BIN_DIR}/Example/.stamp
  COMMAND make_fixtures --example ${GATHERLY_BIN_DIR}/Example --project ${GATHERLY_BIN_DIR}/Project
  COMMAND ${CMAKE_COMMAND} -E touch ${GATHERLY_BIN_DIR}/Example/.stamp
  DEPENDS make_fixtures
  COMMENT "Writing the example workbooks and project")
add_custom_target(portable_layout ALL DEPENDS ${GATHERLY_BIN_DIR}/Example/.stamp)
add_dependencies(gatherly portable_layout)
