#pragma once
// What a media socket wrapper needs from the connection it serves: the credentials
// and the protection mode of the connection's media login, read under the
// connection's own lock.
#include <string>

namespace zvnet {

struct media_login_info {
    std::string user;
    std::string password;
    int protect_mode = 0;
};

class media_login_source {
public:
    virtual ~media_login_source() = default;
    // false when the connection has nothing to give.
    virtual bool read_media_login(media_login_info &out) const = 0;
};

} // namespace zvnet
