#pragma once
// One shared library loaded at run time; unloaded when the last holder lets go, so objects
// made through its functions may outlive the library table's own reference.
#include <memory>
#include <string>

namespace zvplay {

class RuntimeLibrary {
public:
    // Null when the file cannot be loaded.
    static std::shared_ptr<RuntimeLibrary> load(const std::string &path);
    ~RuntimeLibrary();
    RuntimeLibrary(const RuntimeLibrary &) = delete;
    RuntimeLibrary &operator=(const RuntimeLibrary &) = delete;

    void *symbol(const char *name) const;
    template <class F> bool resolve(F &fn, const char *name) const {
        fn = reinterpret_cast<F>(symbol(name));
        return fn != nullptr;
    }
    const std::string &path() const { return path_; }

private:
    RuntimeLibrary(void *handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void *handle_;
    std::string path_;
};

// Where a library named name is looked for: dir + "/" + name when dir is given; else the
// program's folder, then (for libraries the system provides) the name alone.
std::shared_ptr<RuntimeLibrary> loadFromLibraryDir(const char *dir, const std::string &name, bool systemToo);

} // namespace zvplay
