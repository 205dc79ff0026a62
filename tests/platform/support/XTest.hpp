#pragma once
// XTest: input made on a test's private Xvfb through the XTEST extension, loaded at run time: the tests
// need only its shared library, which is not a build dependency. nullptr from load() when the library or
// the server extension is missing (the test then skips).

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <memory>

namespace halvane::fakes {

class XTest {
  public:
    static std::unique_ptr<XTest> load(Display* display) {
        // Never unloaded: the library hooks the closing of each display it was used on.
        void* library = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) return nullptr;
        std::unique_ptr<XTest> xtest(new XTest(library));
        if (!xtest->query_ || !xtest->motion_ || !xtest->button_ || !xtest->key_) return nullptr;
        int event, error, major, minor;
        if (!xtest->query_(display, &event, &error, &major, &minor)) return nullptr;
        return xtest;
    }

    void moveTo(Display* display, int x, int y) { motion_(display, -1, x, y, 0); }
    void button(Display* display, unsigned button, bool press) { button_(display, button, press, 0); }
    void key(Display* display, unsigned keycode, bool press) { key_(display, keycode, press, 0); }

  private:
    using Query = int (*)(Display*, int*, int*, int*, int*);
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned, int, unsigned long);

    explicit XTest(void* library)
        : query_(reinterpret_cast<Query>(::dlsym(library, "XTestQueryExtension"))),
          motion_(reinterpret_cast<Motion>(::dlsym(library, "XTestFakeMotionEvent"))),
          button_(reinterpret_cast<Button>(::dlsym(library, "XTestFakeButtonEvent"))),
          key_(reinterpret_cast<Button>(::dlsym(library, "XTestFakeKeyEvent"))) {}

    Query query_;
    Motion motion_;
    Button button_;
    Button key_;
};

}  // namespace halvane::fakes
