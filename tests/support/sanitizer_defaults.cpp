// Leaks that belong to the desktop libraries' one-time caches (type
// registries, font and D-Bus state kept until exit) are not ours; our own
// allocations are still checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libsecret-1.so\n"
           "leak:libdbus-1.so\n"
           "leak:libp11-kit.so\n"
           "leak:libgnutls.so\n";
}
