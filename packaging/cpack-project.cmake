# Read by cpack as it starts: cpack takes the time of the package's archive
# members and of the files it packs from SOURCE_DATE_EPOCH, else the clock.
# The configure's date (see FERROLAN_DATE_EPOCH) stands in where the
# builder gives none.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_FERROLAN_DATE_EPOCH}")
endif()
