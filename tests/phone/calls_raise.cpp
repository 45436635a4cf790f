// An object that calls the C library's raise, as libgcc's own
// division-by-zero handler would. Linked into the phone image's import check
// (phone_image_imports_raise), it must make that link fail: the image may
// import nothing but the firmware's services.
extern "C" int raise(int signal);
extern "C" int dorvel_calls_raise() { return raise(6); }
