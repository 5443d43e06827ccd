# Debian packages, one per install component (cpack -G DEB in a build tree;
# scripts/install-package.sh builds and installs them):
#
#   rastertovlcard      driver: the filter and the PPDs (needs only libcups)
#   vlcard-vprinter     the virtual card printer, its runner, the sample card
#                       maker and the CUPS backend "vlcard"
#   vlcard-printer-app  the PAPPL printer application and its systemd unit;
#                       it runs the driver's filter, so it depends on it
#
# The shared libraries each one needs come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rastertovlcard)
set(CPACK_PACKAGE_VENDOR "VL-Card driver project")
set(CPACK_PACKAGE_CONTACT "VL-Card driver maintainers <vlcard@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS driver for dye-sublimation and resin ID-card printers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Packages always install under /usr, wherever `cmake --install` would go.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(vl_components driver)
if(VL_BUILD_VPRINTER)
  list(APPEND vl_components vprinter)
endif()
if(VL_BUILD_APP)
  list(APPEND vl_components app)
endif()
set(CPACK_COMPONENTS_ALL ${vl_components})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The spooler runs the filter; the spooler's own filters turn PDF, PNG and
# JPEG into the raster the PPDs ask for; lpadmin and lpinfo come with cups-client.
set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME rastertovlcard)
set(CPACK_DEBIAN_DRIVER_PACKAGE_DEPENDS "cups-daemon, cups-filters")
set(CPACK_DEBIAN_DRIVER_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_COMPONENT_DRIVER_DESCRIPTION
  "CUPS driver for dye-sublimation and resin ID-card printers
 The CUPS filter rastertovlcard and the PPD files of the VL-Card printers
 (CR-80 cards, YMCKO and black resin ribbons, two-sided printing).")

set(CPACK_DEBIAN_VPRINTER_PACKAGE_NAME vlcard-vprinter)
set(CPACK_DEBIAN_VPRINTER_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_VPRINTER_PACKAGE_RECOMMENDS "rastertovlcard")
set(CPACK_COMPONENT_VPRINTER_DESCRIPTION
  "Virtual VL-Card printer for trying the card driver without hardware
 Answers the card printer's command protocol, writes a report and PNG
 previews of every card: the runner vlcard-vprinter, the sample card maker
 vlcard-sample and the CUPS backend vlcard.")

set(CPACK_DEBIAN_APP_PACKAGE_NAME vlcard-printer-app)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION net)
set(CPACK_COMPONENT_APP_DEPENDS driver)
set(CPACK_COMPONENT_APP_DESCRIPTION
  "Printer application for VL-Card ID-card printers (IPP Everywhere)
 vlcard-printer-app prints ID cards from any IPP client without a PPD; it
 runs the rastertovlcard filter for every job. The systemd unit is
 installed, not enabled.")

include(CPack)
