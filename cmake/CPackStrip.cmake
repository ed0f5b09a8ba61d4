# Run by cpack on the staged tree before it is packed: strips the programs the way Debian's
# own tools do, also dropping the compiler's version notes that a plain strip keeps.
# The programs on the path and the private helper of the demonstration.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/pultaro-monitor/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
