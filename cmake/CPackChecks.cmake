# Run by cpack: the programs look for their files under the prefix they were built for.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PULTARO_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "A Debian package needs a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(this one: ${CPACK_PULTARO_INSTALL_PREFIX}).")
endif()
