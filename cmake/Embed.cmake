# Turns the migration scripts into one C++ source with their text as byte arrays,
# so the program never reads SQL from disk at run time.
function(tallyhub_embed_migrations output)
  set(files ${ARGN})
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DFILES=${files}" -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedMigrations.cmake"
    DEPENDS ${files} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedMigrations.cmake"
    COMMENT "Embedding schema migrations"
    VERBATIM)
endfunction()
