find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ZLIB REQUIRED)

# IMPORTED_TARGET gives PkgConfig::<name>; headers come in as SYSTEM so their
# warnings do not count against ours.
pkg_check_modules(sqlcipher REQUIRED IMPORTED_TARGET sqlcipher>=3.46)  # SQLCipher 4.6 reports its SQLite version
pkg_check_modules(gmime REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(gumbo REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(pcre2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(poppler_cpp REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(libzip REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(pugixml REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(libsecret REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(argon2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(gtk3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(webkit REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(webkit_web_process REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
pkg_check_modules(glib REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)

find_package(Boost 1.81 REQUIRED)
