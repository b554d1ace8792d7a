# `make package`: a Debian package of the installed tree (cpack -G DEB). Its
# dependencies come from the shared libraries the programs link, through
# dpkg-shlibdeps, so installing the .deb pulls in Qt, OpenSSL, libjpeg, libinih,
# libsecret and gumbo.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimmerpost)
set(CPACK_PACKAGE_VENDOR "Orvenna Software")
set(CPACK_PACKAGE_CONTACT "Orvenna Software <glimmerpost@orvenna.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop and command-line checker for one POP3 mailbox")
# Lines of the long description stay within 80 columns, as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Glimmerpost connects to one POP3 mailbox and shows how many messages wait"
  "and how large the mailbox is. It lists every message's subject, sender,"
  "date and size without downloading the bodies, shows one message with its"
  "text parts and attachments, saves attachments and marks messages for"
  "deletion."
  "The package holds the window program glimmerpost and the command-line"
  "checker glp.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.orvenna.example/glimmerpost/")
include(CPack)
