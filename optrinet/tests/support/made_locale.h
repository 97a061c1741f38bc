#pragma once
// A locale made for a test by localedef from the system's sources (for example
// zh_CN in GBK, a code page of two-byte characters), in a folder of its own that
// goes with the object. Falls back to nothing: ok() says whether it is in use.
#include <clocale>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace optrinettest {

class MadeLocale {
public:
    MadeLocale(const char *source, const char *charset) {
        dir_ = "/tmp/optrinet-locale-" + std::to_string(getpid()) + "-" + source + "-" + charset;
        const std::string name = std::string(source) + "." + charset;
        if (std::system(("mkdir -p '" + dir_ + "' && localedef -i " + source + " -f " + charset + " '" +
                         dir_ + "/" + name + "' >/dev/null 2>&1")
                            .c_str()) != 0)
            return;
        setenv("LOCPATH", dir_.c_str(), 1);
        ok_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~MadeLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    MadeLocale(const MadeLocale &) = delete;
    MadeLocale &operator=(const MadeLocale &) = delete;
    bool ok() const { return ok_; }

private:
    std::string dir_;
    bool ok_ = false;
};

} // namespace optrinettest
