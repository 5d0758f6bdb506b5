# Run by cpack between its staging install and the package: every staged
# file and folder gets the time CPACK_FERROLAN_DATE_EPOCH, so that the
# package does not hold the time of the build.
execute_process(
  COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec touch -h -d "@${CPACK_FERROLAN_DATE_EPOCH}" {} +
  COMMAND_ERROR_IS_FATAL ANY)
