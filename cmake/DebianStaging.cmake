# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the Debian package's staging tree, before the package is made:
# adds what only the package carries - the package marker beside the bundle (outside its sealed tree), the
# copyright file, the changelog and the manual page - and refuses a tree without the bundle.
set(_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT EXISTS "${_root}/usr/${CPACK_HALVANE_LIBDIR}/halvane/Halvane.app/Contents/_CodeSignature/Signature")
  message(FATAL_ERROR "the package's staging tree ${_root} holds no sealed bundle under /usr/${CPACK_HALVANE_LIBDIR}/halvane")
endif()
file(COPY "${CPACK_HALVANE_DEBIAN_DIR}/installed-by-package" DESTINATION "${_root}/usr/${CPACK_HALVANE_LIBDIR}/halvane"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(_doc "${_root}/usr/share/doc/halvane")
file(COPY "${CPACK_HALVANE_DEBIAN_DIR}/copyright" DESTINATION "${_doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A package of its own source (no Debian revision): its changelog is changelog.gz.
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${_doc}/changelog"
     "halvane (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from the Halvane source tree.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${_date}\n")
set(_man "${_root}/usr/share/man/man1")
file(COPY "${CPACK_HALVANE_DEBIAN_DIR}/halvane.1" DESTINATION "${_man}")
foreach(_file "${_doc}/changelog" "${_man}/halvane.1")
  execute_process(COMMAND gzip -9nf "${_file}" RESULT_VARIABLE _gz)
  if(NOT _gz EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_file}")
  endif()
  file(CHMOD "${_file}.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
